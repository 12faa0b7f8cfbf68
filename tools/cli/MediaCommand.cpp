/*
 * Runs one media engine over a list of files and prints an array with one JSON object per file.
 * The entry function parses the options into a shared settings struct, looks the verb up in a
 * table of functions and calls the match once per file. Each of these functions wraps an engine
 * and turns its result or failure into JSON, so a bad file becomes an entry in the output and does
 * not end the run. The converting functions use the output folder unchecked and depend on the
 * entry function having tested it first. Exports take one more step, from a scratch name to a
 * visible one.
 */
#include <cerrno>
#include <expected>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "Command.h"
#include "DuplicateVideoVerbs.h"
#include "core/i18n/Localization.h"
#include "core/media/AviRemuxer.h"
#include "core/media/CorruptedStreamStats.h"
#include "core/media/FFmpegAVITranscoder.h"
#include "core/media/FreeSiblingName.h"
#include "core/media/Hev1Remuxer.h"
#include "core/media/MediaAsset.h"
#include "core/media/TolerantVideoTranscoder.h"
#include "core/media/VideoCompressor.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/media/VideoFrameTiming.h"
#include "core/media/VideoStreamIntegrity.h"
#include "core/model/ModelEnum.h"
#include "core/support/Json.h"
#include "core/support/SystemLog.h"
#include "nlohmann/json.hpp"
#include "platform/SafeMove.h"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A time that is not numeric becomes JSON null, so readers must allow for null wherever a time
// appears. The exact value and timescale stand beside the seconds, which are rounded: 1001 at a
// timescale of 30000 is about 0.0334 seconds.
json timeJson(const MediaTime& t) {
    if (!t.isNumeric()) return nullptr;
    return {{"value", t.value}, {"timescale", t.timescale}, {"seconds", t.seconds()}};
}

json rangeJson(const MediaTimeRange& r) { return {{"start", timeJson(r.start)}, {"duration", timeJson(r.duration)}}; }

json timing(const fs::path& file) {
    auto asset = MediaAsset::open(file);
    // A file that does not open gives an object with only an error key, none of the track keys.
    if (!asset) return {{"error", asset.error().describe()}};
    json tracks = json::array();
    for (const VideoTrack& t : asset->videoTracks()) {
        json gaps = json::array();
        // Gaps are worked out per track, so a file with several video tracks reports each one's
        // gaps separately.
        for (const auto& g : VideoFrameTiming::gaps(t)) gaps.push_back(rangeJson(g));
        tracks.push_back({{"streamIndex", t.streamIndex},
                          {"trackID", t.trackId},
                          {"enabled", t.enabled},
                          {"codec", t.codecName},
                          {"tag", t.codecTag},
                          {"width", t.width},
                          {"height", t.height},
                          {"rotation", t.rotationDegrees},
                          {"nominalFrameRate", t.nominalFrameRate},
                          {"interval", timeJson(VideoFrameTiming::interval(t))},
                          {"timeRange", rangeJson(t.timeRange)},
                          {"gaps", gaps}});
    }
    // Holds a stream index, not a position in the videoTracks array; compare it with each track's
    // streamIndex. It is null when no track qualifies.
    const auto shown = VideoFrameTiming::shownVideoTrack(*asset);
    return {{"format", asset->input().formatName()},
            {"videoTracks", tracks},
            {"shownTrack", shown ? json(shown->streamIndex) : json(nullptr)}};
}

// Why the media layer will not read the file, as it says it.
std::string refusal(const fs::path& file) {
    const auto input = MediaInput::open(file);
    // Empty when the file does open here, which can happen although the examiner called it
    // unreadable.
    return input ? std::string() : input.error().describe();
}

json integrity(const fs::path& file) {
    switch (VideoStreamIntegrity::examine(file)) {
        case VideoStreamIntegrity::Verdict::corrupted:
            return {{"verdict", "corrupted"}};
        case VideoStreamIntegrity::Verdict::unreadable:
            // A file cut off before its index gets its own message, since the general open error
            // would not tell the user that the end is missing. The test runs only after the
            // unreadable verdict.
            if (VideoStreamIntegrity::endsBeforeItsIndex(file))
                return {{"verdict", "unreadable"}, {"reason", L("video.repair.cutBeforeIndex")}};
            return {{"verdict", "unreadable"}, {"reason", refusal(file)}};
        // Leaves the switch for the shared return below, which also gives the compiler a result on
        // every path.
        case VideoStreamIntegrity::Verdict::unknown:
            break;
    }
    return {{"verdict", "unknown"}};
}

json badStats(const fs::path& file) {
    const auto r = CorruptedStreamStats::analyze(file);
    // No statistics is reported as a null report, which is different from a report with zero bad
    // samples.
    if (!r) return {{"report", nullptr}};
    return {{"report",
             {{"totalSamples", r->totalSamples},
              {"badSamples", r->badSamples},
              {"badKeyframes", r->badKeyframes},
              {"runs", r->runs},
              {"longestRun", r->longestRun},
              {"nominalFrameRate", r->nominalFrameRate},
              {"badRatio", r->badRatio()},
              {"longestRunSeconds", r->longestRunSeconds()}}}};
}

json snapshot(const fs::path& file) {
    const auto s = VideoFileSnapshot::capture(file);
    // A failed capture gives null and no reason.
    if (!s) return {{"snapshot", nullptr}};
    return {{"snapshot",
             {{"size", s->size},
              {"modifiedSeconds", s->modifiedSeconds},
              {"modifiedNanoseconds", s->modifiedNanoseconds},
              {"inode", s->inode},
              {"device", s->device}}}};
}

json aviProbe(const fs::path& file) {
    const auto p = AviRemuxer::probe(file);
    if (!p) return {{"probe", nullptr}};
    // Stays null for a file without sound, so the key is present either way.
    json audio = nullptr;
    if (p->audio) {
        audio = {{"formatTag", p->audio->formatTag},         {"channels", p->audio->channels},
                 {"sampleRate", p->audio->sampleRate},       {"avgBytesPerSec", p->audio->avgBytesPerSec},
                 {"bitsPerSample", p->audio->bitsPerSample}, {"streamIndex", p->audio->streamIndex}};
    }
    return {{"probe",
             {{"video",
               {{"fourCC", p->video.fourCC},
                {"width", p->video.width},
                {"height", p->video.height},
                {"frameRate", p->video.frameRate()},
                {"isMotionJPEG", p->video.isMotionJPEG()},
                {"streamIndex", p->video.streamIndex}}},
              {"audio", audio},
              {"frameCount", p->frameCount},
              {"duration", p->duration}}}};
}

// Inspects with the command-line tools; with --out DIR, converts into DIR
// at --quality (hd720 by default).
json aviTools(const fs::path& file, const Environment& env, const std::optional<fs::path>& out, VideoQuality quality) {
    // Both the probe and the conversion use this one set of tools, found through the environment.
    const auto tools = FFmpegAVITranscoder::Tools::from(env);
    const auto p = FFmpegAVITranscoder::probe(file, tools);
    // Availability and probe are reported side by side, so a null probe can be told apart: missing
    // tools or a file they could not read.
    json result = {{"available", FFmpegAVITranscoder::isAvailable(tools)},
                   {"probe", p ? json{{"duration", p->duration},
                                      {"videoBitrate", p->videoBitrate},
                                      {"audioBitrate", p->audioBitrate},
                                      {"shortSide", p->shortSide},
                                      {"audioTrackCount", p->audioTrackCount}}
                               : json(nullptr)}};
    // The conversion is tried even when the probe gave nothing; the engine then reports its own
    // failure.
    if (out) {
        auto converted = FFmpegAVITranscoder::transcode(file, quality, *out, tools);
        result["output"] = converted ? json(converted->string()) : json(nullptr);
        if (!converted) {
            // Indexed by the numeric value of the failure kind, so the order must follow the
            // enumerators. A new kind needs an entry here, or the index runs past the end.
            static constexpr const char* kKinds[] = {"transcodeFailed", "unavailable", "unreadable", "cancelled"};
            result["failure"] = kKinds[static_cast<int>(converted.error().kind)];
            // Set only for failures that name a stage; for the others the key is absent.
            if (converted.error().stage) result["stage"] = std::string(rawValue(*converted.error().stage));
        }
    }
    return result;
}

// With --out, the one FILE is copied there retagged when it probes.
json hev1Remux(const fs::path& file, const std::optional<fs::path>& out) {
    // The sample entry is read separately from the probe, so the output still shows what type the
    // file has when the probe turns it down.
    const auto entry = Hev1Remuxer::videoSampleEntry(file);
    const auto probe = Hev1Remuxer::probe(file);
    json result = {{"sampleEntry", entry ? json{{"type", entry->type}, {"offset", entry->offset}} : json(nullptr)},
                   {"probe", probe ? json{{"fourCCOffset", probe->fourCCOffset}} : json(nullptr)}};
    // The probe supplies the position to patch, so without one nothing is copied and the remuxed
    // key is missing. A copy that was tried and failed shows null and an error.
    if (out && probe) {
        auto done = Hev1Remuxer::remuxCopy(file, *out, *probe);
        result["remuxed"] = done ? json(out->string()) : json(nullptr);
        if (!done) result["error"] = done.error().error.describe();
    }
    return result;
}

// Settings of the converting verbs.
struct Conversion {
    // Optional because the inspecting verbs have no use for it. The functions that take this
    // struct dereference it without a test; runMedia makes sure it is set before it calls them.
    std::optional<fs::path> out;
    VideoQuality quality = VideoQuality::hd720;
    EncoderLane lane = EncoderLane::share(1);
    bool preserve = false;
    bool strict = false;
    bool join = false;
    // Empty means that the container type is derived from the source file.
    std::optional<VideoCompressor::FileType> fileType;
};

json failureJson(const FolderExportFailure& f) {
    // The same rule as for the other kind table: the order must match the enumerators, as the
    // kind's number is the index.
    static constexpr const char* kKinds[] = {"encodeFailed", "outOfSpace", "unsupportedFormat", "corruptedStream",
                                             "tooDamagedToRecover"};
    json out = {{"kind", kKinds[static_cast<int>(f.kind)]}};
    // The stage is given only for a failed encode; the other kinds leave it out.
    if (f.kind == FolderExportFailure::Kind::encodeFailed) out["stage"] = std::string(rawValue(f.stage));
    return out;
}

// Progress goes to standard error, one fraction a line.
std::function<void(double)> progressPrinter(int& calls) {
    // Holds the counter by reference, so the counter has to outlive the returned function. The
    // callers keep it as a local beside the engine call.
    return [&calls](double fraction) {
        ++calls;
        std::cerr << "progress " << fraction << "\n";
    };
}

// Gives the finished export, made under a hidden scratch name in `folder`,
// the source's name with the export's extension (a free one beside the
// others, never the source's own), without replacing anything. On failure
// the scratch file is removed.
std::expected<fs::path, std::string> publishExport(const fs::path& scratch, const fs::path& folder,
                                                   const fs::path& source) {
    const std::string stem = source.stem().string();
    const std::string suffix = scratch.extension().string();
    std::string why = "no free name";
    // A name taken between the search and the move is searched again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // For a source clip.avi and a scratch file ending in .mp4 the search starts from clip and
        // .mp4. The source is ruled out by name as well, so an export of clip.mp4 into its own
        // folder gets another name.
        const fs::path target = FreeSiblingName::first(folder, stem, suffix, FreeSiblingName::freeAndNot(source));
        // The move refuses an existing target, which closes the gap between finding a free name
        // and using it.
        const auto moved = SafeMove::moveNoReplace(scratch, target);
        if (moved) {
            (void)SafeMove::flushFolder(folder);
            return target;
        }
        why = moved.error().describe();
        // Only a taken name is worth another search. Any other error, such as a missing
        // permission, would come back on each attempt.
        if (moved.error().code != EEXIST) break;
    }
    // The error code form does not throw, so a failed removal cannot hide the reason already kept
    // in why.
    std::error_code ec;
    fs::remove(scratch, ec);
    return std::unexpected(why);
}

json exportVideo(const fs::path& file, const Conversion& c) {
    int calls = 0;
    VideoCompressor::ExportOptions options;
    // An explicit --type wins; otherwise the type follows the source.
    options.fileType = c.fileType.value_or(VideoCompressor::videoFileType(file));
    // The engine writes under a hidden scratch name there; the result is
    // published under a visible one below.
    options.scratchDir = c.out;
    options.onProgress = progressPrinter(calls);
    options.lane = c.lane;
    const auto result = VideoCompressor::exportResult(file, c.quality, options);
    if (!result) {
        // The count is read after the engine has returned, so it includes every progress call made
        // up to the failure.
        return {{"output", nullptr}, {"stage", std::string(rawValue(result.error().stage))}, {"progressCalls", calls}};
    }
    // A successful result is the path of the scratch file, which must be published or removed;
    // publishExport does one or the other.
    const auto published = publishExport(*result, *c.out, file);
    if (!published) {
        // This stage name comes from here and not from the engine, and tells a finished encode
        // that could not be named from a failed one.
        return {{"output", nullptr}, {"stage", "publish"}, {"error", published.error()}, {"progressCalls", calls}};
    }
    return {{"output", published->string()}, {"stage", nullptr}, {"progressCalls", calls}};
}

json tolerant(const fs::path& file, const Conversion& c) {
    int calls = 0;
    const TolerantVideoTranscoder::Options options{c.lane, SystemLog::sink()};
    // The strict path takes neither the preserve setting nor a progress printer, so with --strict
    // the first has no effect and progressCalls stays 0.
    const auto result = c.strict ? TolerantVideoTranscoder::transcodeStrict(file, c.quality, *c.out, options)
                                 : TolerantVideoTranscoder::transcode(file, c.quality, *c.out, c.preserve,
                                                                      progressPrinter(calls), options);
    // Built after the transcode, since it copies the counter's value at this moment. canDecode is
    // asked whatever the outcome, so a failure can be compared with it.
    json out = {{"canDecode", TolerantVideoTranscoder::canDecode(file)}, {"progressCalls", calls}};
    if (result) {
        // The kept share is what the dropped ratio leaves: a ratio of 0.25 gives 0.75.
        out["outcome"] = {{"url", result->url.string()},
                          {"decodedFrames", result->decodedFrames},
                          {"droppedFrames", result->droppedFrames},
                          {"totalFrames", result->totalFrames()},
                          {"droppedRatio", result->droppedRatio()},
                          {"keptShare", 1.0 - result->droppedRatio()}};
    } else {
        out["outcome"] = nullptr;
        out["failure"] = failureJson(result.error());
    }
    return out;
}

json aviRemux(const fs::path& file, const Conversion& c) {
    // The probe is passed on to the remuxer, so a file that does not probe ends here before
    // anything is written.
    const auto probe = AviRemuxer::probe(file);
    if (!probe) return {{"remuxed", nullptr}, {"error", "not a readable AVI"}};
    const auto remuxed = AviRemuxer::remux(file, *probe, *c.out);
    if (!remuxed) return {{"remuxed", nullptr}, {"error", remuxed.error().describe()}};
    // Video and sound come out as separate files; the audio path is null when there is no sound
    // file.
    json out = {{"remuxed",
                 {{"video", remuxed->video.string()},
                  {"audio", remuxed->audio ? json(remuxed->audio->string()) : json(nullptr)}}}};
    // Joining works on the files just written. If it fails, composition is null while the separate
    // files are still reported, so the key is absent only when no join was asked for.
    if (c.join) {
        const auto joined = AviRemuxer::composition(*remuxed, *c.out);
        out["composition"] = joined ? json(joined->string()) : json(nullptr);
    }
    return out;
}

json aviMotionJPEG(const fs::path& file, const Conversion& c) {
    const auto probe = AviRemuxer::probe(file);
    // The order of the two tests matters: the codec can be asked only of a probe that succeeded.
    if (!probe || !probe->video.isMotionJPEG()) return {{"output", nullptr}, {"error", "not a motion-JPEG AVI"}};
    const auto out = AviRemuxer::transcodeMotionJPEG(file, *probe, c.quality, *c.out, {c.lane, SystemLog::sink()});
    return {{"output", out ? json(out->string()) : json(nullptr)}};
}

int runMedia(const Args& args) {
    // Comes before the option check because these verbs take options, such as --pass and
    // --concurrency, that the list below does not hold and would refuse.
    if (!args.positional().empty() && isDuplicateVideoVerb(args.positional().front())) {
        return runDuplicateVideoVerb(args);
    }
    if (auto bad = args.unknown({"--out", "--quality", "--ffmpeg", "--ffprobe", "--tool", "--threads", "--speed",
                                 "--type", "--preserve-resolution", "--strict", "--join"});
        !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    const auto& words = args.positional();
    // One word is the verb and at least one more must be a file.
    if (words.size() < 2)
        return fail(
            "media needs a verb (timing, integrity, badstats, hev1-remux, snapshot, avi-probe, avi-transcode, export, "
            "tolerant, avi-remux, avi-mjpeg) and FILE...");
    const std::string& verb = words.front();
    std::optional<fs::path> out;
    // Made absolute here, as the files are further down.
    if (auto o = args.value("--out")) out = fs::absolute(*o);
    const Environment env = args.environment();
    VideoQuality quality = VideoQuality::hd720;
    if (auto q = args.value("--quality")) {
        // An unknown quality is an error and does not fall back to the default, which applies only
        // without the option.
        const auto parsed = fromRawValue<VideoQuality>(*q);
        if (!parsed) return fail("unknown quality " + *q);
        quality = *parsed;
    }
    // Filled by position, so the order must follow the struct's fields. The three flags in a row
    // have the same type, and swapping two of them would compile without a warning.
    Conversion conversion{out,
                          quality,
                          EncoderLane::share(1),
                          args.has("--preserve-resolution"),
                          args.has("--strict"),
                          args.has("--join"),
                          std::nullopt};
    if (auto t = args.value("--threads")) {
        try {
            // Throws both for text that is no number and for one too large for an int; the handler
            // catches the common base class.
            conversion.lane.threads = std::stoi(*t);
        } catch (const std::exception&) {
            return fail("--threads takes a number");
        }
        if (conversion.lane.threads < 1 || conversion.lane.threads > 256) return fail("--threads takes 1 to 256");
    }
    // Passed on as typed; no list of presets is checked here.
    if (auto speed = args.value("--speed")) conversion.lane.speed = *speed;
    if (auto type = args.value("--type")) {
        if (*type != "mp4" && *type != "mov") return fail("--type takes mp4 or mov");
        conversion.fileType =
            *type == "mp4" ? VideoCompressor::FileType::mpeg4 : VideoCompressor::FileType::quickTimeMovie;
    }
    // Some entries refer to locals of this function by reference, so the table must not outlive
    // the call. A new verb needs an entry here and, if it writes into a folder, a place in the
    // converts test as well.
    const std::map<std::string, std::function<json(const fs::path&)>, std::less<>> verbs{
        {"export", [&](const fs::path& f) { return exportVideo(f, conversion); }},
        {"tolerant", [&](const fs::path& f) { return tolerant(f, conversion); }},
        {"avi-remux", [&](const fs::path& f) { return aviRemux(f, conversion); }},
        {"avi-mjpeg", [&](const fs::path& f) { return aviMotionJPEG(f, conversion); }},
        {"timing", timing},
        {"integrity", integrity},
        {"badstats", badStats},
        {"snapshot", snapshot},
        {"avi-probe", aviProbe},
        {"avi-transcode", [&](const fs::path& f) { return aviTools(f, env, out, quality); }},
        {"hev1-remux", [&out](const fs::path& f) { return hev1Remux(f, out); }},
    };
    const auto it = verbs.find(verb);
    if (it == verbs.end()) return fail("unknown media verb " + verb);
    // These four read the output folder from the settings without a test, so the check below is
    // what keeps them from using an empty optional.
    const bool converts = verb == "export" || verb == "tolerant" || verb == "avi-remux" || verb == "avi-mjpeg";
    if (converts) {
        if (!out) return fail(verb + " needs --out DIR, the folder for the new files");
        // Tested once before the loop, so an unusable folder stops the run before the first file
        // is touched.
        if (auto bad = unusableFolder("--out", *out)) return fail(*bad);
    } else if (out && ((verb != "hev1-remux" && verb != "avi-transcode") || words.size() != 2)) {
        return fail("--out takes one FILE of hev1-remux or avi-transcode");
    }
    json results = json::array();
    // Starts at 1 because word 0 is the verb.
    for (std::size_t i = 1; i < words.size(); ++i) {
        // The engines take absolute paths only.
        const fs::path file = fs::absolute(words[i]);
        json one = it->second(file);
        // Added here for all verbs alike, which requires each function to return an object; a
        // string key on an array would throw.
        one["file"] = file.string();
        results.push_back(std::move(one));
    }
    // An array even for one file, in argument order. Failures of single files stand inside their
    // objects and leave the exit status at 0, so a caller has to read the output to find them.
    std::cout << Json::dump(results) << "\n";
    return 0;
}

// The usage text also lists the duplicate video verbs, which runMedia passes on. The three options
// in the braces are those that runMedia reads as plain switches, without a value.
const Registrar kMedia{
    Command{"media",
            "media timing|integrity|badstats|hev1-remux|snapshot|avi-probe|avi-transcode|export|tolerant|avi-remux|"
            "avi-mjpeg FILE... [--out FILE|DIR] [--quality hd720|sd540|low360] [--threads N] [--speed PRESET] "
            "[--type mp4|mov] [--preserve-resolution] [--strict] [--join]; media fingerprint [--pass "
            "screening|quick|confirmation|timeline] FILE...; media dupscan DIR [--concurrency N]",
            "Runs one media-layer engine over each FILE and prints its result as JSON.",
            {"--preserve-resolution", "--strict", "--join"},
            runMedia}};

}  // namespace
}  // namespace tessary::cli
