/*
 * Decides whether a re-encoded video still holds what its original holds by decoding both and
 * comparing what comes out. check() first turns away outputs that cheap tests rule out, then
 * prepare() finds a form of the original that the decoders can read, and compare() pairs the
 * tracks and runs decode() over the source and then the output of each pair. The first failed
 * comparison settles the verdict, and its detail text goes only to the log. Temporary forms of the
 * original belong to ComparableSource, which therefore has to outlive compare().
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/folder/FolderOutputChecks.h"
#include "core/folder/FolderVideoReplacement.h"
#include "core/i18n/Localization.h"
#include "core/media/AviRemuxer.h"
#include "core/media/Hev1Remuxer.h"
#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoFrameTiming.h"
#include "core/media/VideoStreamIntegrity.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/VideoDecoder.h"

namespace tessary::FolderVideoReplacement {
namespace fs = std::filesystem;
namespace {

// In seconds, for the container durations and for each track's start and end. The tests use a
// strict greater-than, so a difference of exactly 0.25 still passes.
constexpr double kTolerance = 0.25;
constexpr double kAudioShare = 0.02;
constexpr std::string_view kValidationCategory = "FolderClean";
// Enough decoder threads to keep a long comparison short, few enough for
// three lanes to share the machine.
constexpr int kDecoderThreads = 2;

// A readable form of the original: the file itself, a remuxed AVI or an
// hvc1-tagged copy. Removes what it made when it goes out of scope.
struct ComparableSource {
    // What compare() decodes. It may be the original itself, which is then kept out of
    // `temporary`, because the destructor deletes whatever is listed there.
    fs::path asset;
    std::optional<fs::path> probedFile;  // what the integrity probe reads
    std::vector<fs::path> temporary;
    UniqueFd held;  // keeps the purge away from a temporary copy

    ComparableSource() = default;
    // Moving empties the source's list, so the moved-from object deletes nothing. Declaring the
    // moves also rules out copies, where two owners would delete the same files.
    ComparableSource(ComparableSource&&) = default;
    ComparableSource& operator=(ComparableSource&&) = default;
    // The body runs before the members are destroyed, so `held` is still in force while the files
    // are removed. Errors are ignored, and a file that was never written does no harm.
    ~ComparableSource() {
        std::error_code ec;
        for (const auto& p : temporary) fs::remove(p, ec);
    }
};

// Only opens a decoder, with one thread, and decodes nothing. A file accepted here can still fail
// in decode(), which compare() then reports as unverifiable.
bool decodable(MediaAsset& asset) {
    const auto shown = VideoFrameTiming::shownVideoTrack(asset);
    return shown && VideoDecoder::open(asset.input(), shown->streamIndex, 1).has_value();
}

// With the tag "check-", clip.mov becomes the scratch prefix, "check-", the UUID and ".mov", so
// the name still begins with the prefix. An original without an extension gets ".mp4".
std::string scratchName(const fs::path& original, std::string_view tag) {
    std::string ext = original.extension().string();
    if (ext.empty()) ext = ".mp4";
    std::string name(ScratchSpace::tempName());
    // tempName() is the prefix and a UUID; the tag goes between them.
    name.insert(ScratchSpace::prefix.size(), tag);
    return name + ext;
}

// Tries an AVI remux first, then the original as it stands, then a retagged copy. An empty result
// makes check() answer unverifiable.
std::optional<ComparableSource> prepare(const fs::path& original) {
    const fs::path scratch = ScratchSpace::directory(original);
    if (const auto avi = AviRemuxer::probe(original)) {
        if (avi->video.isMotionJPEG()) return std::nullopt;
        auto remuxed = AviRemuxer::remux(original, *avi, scratch);
        if (!remuxed) return std::nullopt;
        ComparableSource source;
        // Each file is listed as soon as it is known, so the early return after a failed
        // composition still removes the remuxed parts.
        source.temporary.push_back(remuxed->video);
        if (remuxed->audio) source.temporary.push_back(*remuxed->audio);
        const auto joined = AviRemuxer::composition(*remuxed, scratch);
        if (!joined) return std::nullopt;
        // The composition can be the remuxed video itself, which is already listed. Only a
        // separate file needs an entry of its own.
        if (*joined != remuxed->video) source.temporary.push_back(*joined);
        source.asset = *joined;
        return source;
    }
    if (auto asset = MediaAsset::open(original); asset && decodable(*asset)) {
        ComparableSource source;
        source.asset = original;
        source.probedFile = original;
        return source;
    }
    const auto probe = Hev1Remuxer::probe(original);
    if (!probe) return std::nullopt;
    ComparableSource source;
    const fs::path copy = scratch / scratchName(original, "check-");
    // Listed before the copy is written, so a remux that fails halfway leaves no partial file
    // behind.
    source.temporary.push_back(copy);
    if (!Hev1Remuxer::remuxCopy(original, copy, *probe)) return std::nullopt;
    source.held = ScratchSpace::holdInUse(copy);
    source.asset = copy;
    source.probedFile = copy;
    return source;
}

// Progress over all decoding passes. Pair i uses step 2*i for its source and 2*i+1 for its output,
// so the weights must be in that order. lastReported starts at -1 so that a first report of 0 gets
// through.
struct Progress {
    std::vector<double> weights;
    double total = 0;
    const ProgressHandler* onProgress = nullptr;
    double lastReported = -1;

    // Finished steps count in full and the current one by its fraction. With weights 100, 100, 2
    // and 2, step 1 at half gives (50 + 100) / 204, about 0.74.
    void report(std::size_t step, double position, double duration) {
        if (onProgress == nullptr || !*onProgress || !(total > 0) || step >= weights.size()) return;
        double fraction = duration > 0 ? position / duration : 0;
        // Written as a negated comparison so that not-a-number becomes 0 along with negative
        // positions.
        if (!(fraction > 0)) fraction = 0;
        fraction = std::min(fraction, 1.0);
        double before = 0;
        for (std::size_t i = 0; i < step; ++i) before += weights[i];
        const double overall = std::min(1.0, (fraction * weights[step] + before) / total);
        // Passes on steps of at least one percent. Reaching 1 is let through once even if the last
        // step was smaller.
        if (overall - lastReported >= 0.01 || (overall >= 1 && lastReported < 1)) {
            lastReported = overall;
            (*onProgress)(overall);
        }
    }
    // The last track may end before the container's duration, which would leave the progress short
    // of 1. compare() calls this only when everything has passed.
    void finish() {
        if (onProgress == nullptr || !*onProgress || lastReported >= 1) return;
        lastReported = 1;
        (*onProgress)(1);
    }
};

// The infinite limits let the first sample set both ends through min and max. `samples` counts
// frames for video and adds up sampleCount() for audio.
struct TrackSpan {
    std::int64_t samples = 0;
    double start = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
};

struct Track {
    int stream = 0;
    bool isVideo = false;
    std::optional<VideoTrack> video;
};

// Decodes the whole track from a reader of its own; none unless it decoded
// to its end without an error and gave at least one sample.
std::optional<TrackSpan> decode(const fs::path& file, const Track& track, std::stop_token stop,
                                const std::function<void(double)>& onPosition) {
    auto opened = MediaInput::open(file);
    if (!opened) return std::nullopt;
    auto& input = *opened;
    // A negative index turns into a huge unsigned value here, so this one test covers both ends of
    // the range.
    if (static_cast<std::size_t>(track.stream) >= input.streams().size()) return std::nullopt;
    const auto& info = input.streams().at(static_cast<std::size_t>(track.stream));
    const MediaRational base = info.timeBase;
    if (!base.isPositive()) return std::nullopt;
    std::vector<MediaTimeRange> gaps;
    double fallback = 0;
    // Sound tracks keep an empty gap list and a fallback length of 0.
    if (track.video) {
        gaps = VideoFrameTiming::gaps(*track.video);
        fallback = VideoFrameTiming::interval(*track.video).seconds();
    }
    TrackSpan span;
    bool broken = false;
    // Runs for each decoded frame. A frame without a usable time sets `broken`, which fails the
    // whole track, since its span could no longer be relied on.
    const FrameSink sink = [&](MediaFrame&& frame) {
        const auto pts = frame.pts();
        if (!pts) {
            broken = true;
            return false;
        }
        const MediaTime at = MediaTime::fromUnits(*pts, base.num, base.den);
        // Filler frames count neither as samples nor toward the span, but decoding goes on.
        if (VideoFrameTiming::isFiller(at, gaps)) return true;
        const double t = at.seconds();
        double d = fallback;
        if (track.isVideo) {
            // A frame's own length takes precedence over the track's interval. Sound is measured
            // by its samples: 1024 at 48000 Hz last about 0.021 s.
            if (const auto length = frame.duration()) d = MediaTime::fromUnits(*length, base.num, base.den).seconds();
        } else if (frame.sampleRate() > 0) {
            d = static_cast<double>(frame.sampleCount()) / frame.sampleRate();
        }
        if (!std::isfinite(d)) d = fallback;
        if (!std::isfinite(t) || d < 0) {
            broken = true;
            return false;
        }
        span.samples += track.isVideo ? 1 : frame.sampleCount();
        // Min and max make the span independent of the order in which frames arrive, and the
        // position handed on never moves backwards.
        span.end = std::max(span.end, t + d);
        span.start = std::min(span.start, t);
        onPosition(span.end);
        return true;
    };
    // Shared by the video and audio decoders. Only a clean end of input leads to finish(), which
    // can still deliver frames to the sink, so `broken` and the stop request are tested again
    // after it.
    const auto run = [&](auto& decoder) -> bool {
        input.selectStreams({track.stream});
        MediaPacket packet;
        for (;;) {
            if (stop.stop_requested() || broken) return false;
            const auto read = input.readPacket(packet);
            if (read == MediaInput::ReadResult::error) return false;
            if (read == MediaInput::ReadResult::end) break;
            if (packet.streamIndex() != track.stream) continue;
            if (!decoder.decode(packet, sink)) return false;
        }
        return decoder.finish(sink).has_value() && !broken && !stop.stop_requested();
    };
    bool completed = false;
    if (track.isVideo) {
        auto decoder = VideoDecoder::open(input, track.stream, kDecoderThreads);
        completed = decoder && run(*decoder);
    } else {
        auto decoder = AudioDecoder::open(input, track.stream);
        completed = decoder && run(*decoder);
    }
    if (!completed || span.samples <= 0) return std::nullopt;
    return span;
}

// `format` must take exactly two doubles. Text beyond 95 characters is cut off.
std::string printf3(const char* format, double a, double b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

std::string spans(const TrackSpan& s, const TrackSpan& o) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%lld %.3f-%.3f -> %lld %.3f-%.3f", static_cast<long long>(s.samples), s.start,
                  s.end, static_cast<long long>(o.samples), o.start, o.end);
    return buf;
}

struct Outcome {
    Verdict verdict = Verdict::passed;
    std::string detail;
};

Outcome compare(const ComparableSource& source, const fs::path& output, std::stop_token stop,
                const ProgressHandler& onProgress) {
    // Remuxed AVIs have no probedFile and skip this probe. Only a corrupted result ends the check
    // here; any other goes on to the full decode.
    if (source.probedFile &&
        VideoStreamIntegrity::probe(*source.probedFile, stop) == VideoStreamIntegrity::Verdict::corrupted) {
        return {Verdict::damagedSource, "stream integrity"};
    }
    if (stop.stop_requested()) return {Verdict::mismatch, {}};
    auto src = MediaAsset::open(source.asset);
    auto out = MediaAsset::open(output);
    if (!src) return {Verdict::unverifiable, "source duration"};
    const double srcDuration = src->input().durationSeconds().value_or(0);
    if (!std::isfinite(srcDuration) || !(srcDuration > 0)) return {Verdict::unverifiable, "source duration"};
    // An output that did not open gets a not-a-number duration and so fails the next test as a
    // mismatch. That is what makes dereferencing `out` further down valid.
    const double outDuration = out ? out->input().durationSeconds().value_or(std::numeric_limits<double>::quiet_NaN())
                                   : std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(outDuration) || std::fabs(outDuration - srcDuration) > kTolerance) {
        return {Verdict::mismatch, printf3("duration %.3f -> %.3f", srcDuration, outDuration)};
    }

    std::vector<VideoTrack> shown;
    const auto& srcVideo = src->videoTracks();
    // A lone video track counts even when it is disabled. Among several, only enabled ones count
    // and exactly one must remain, while the output may hold just one video track in total.
    if (srcVideo.size() == 1) {
        shown = srcVideo;
    } else {
        std::copy_if(srcVideo.begin(), srcVideo.end(), std::back_inserter(shown),
                     [](const VideoTrack& t) { return t.enabled; });
    }
    const auto& outVideo = out->videoTracks();
    const auto& srcAudio = src->audioStreams();
    const auto& outAudio = out->audioStreams();
    if (shown.size() != 1 || outVideo.size() != 1 || srcAudio.size() != outAudio.size()) {
        return {Verdict::mismatch, "tracks: video " + std::to_string(srcVideo.size()) + " (" +
                                       std::to_string(shown.size()) + " shown) -> " + std::to_string(outVideo.size()) +
                                       ", audio " + std::to_string(srcAudio.size()) + " -> " +
                                       std::to_string(outAudio.size())};
    }

    std::vector<std::pair<Track, Track>> pairs;
    pairs.push_back({Track{shown.front().streamIndex, true, shown.front()},
                     Track{outVideo.front().streamIndex, true, outVideo.front()}});
    // Sound tracks are paired by position, so a copy with the same tracks in another order is
    // compared crosswise.
    for (std::size_t i = 0; i < srcAudio.size(); ++i) {
        pairs.push_back({Track{srcAudio[i], false, std::nullopt}, Track{outAudio[i], false, std::nullopt}});
    }
    std::vector<TrackWeightInput> inputs;
    for (const auto& [s, o] : pairs) {
        inputs.push_back({s.isVideo, s.video ? s.video->width : 0, s.video ? s.video->height : 0});
        inputs.push_back({o.isVideo, o.video ? o.video->width : 0, o.video ? o.video->height : 0});
    }
    Progress progress;
    progress.weights = progressWeights(inputs);
    for (const double w : progress.weights) progress.total += w;
    progress.onProgress = &onProgress;

    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [s, o] = pairs[i];
        const std::string kind = s.isVideo ? "video" : "audio";
        const auto srcSpan = decode(source.asset, s, stop, [&](double at) { progress.report(2 * i, at, srcDuration); });
        // A stopped decode also returns nothing, so the stop is tested first; otherwise it would
        // pass for an undecodable source.
        if (stop.stop_requested()) return {Verdict::mismatch, {}};
        if (!srcSpan) return {Verdict::unverifiable, kind + ": source did not decode"};
        const auto outSpan = decode(output, o, stop, [&](double at) { progress.report(2 * i + 1, at, outDuration); });
        if (stop.stop_requested()) return {Verdict::mismatch, {}};
        if (!outSpan) return {Verdict::mismatch, kind + ": output did not decode"};
        const std::string text = spans(*srcSpan, *outSpan);
        // Start and end are compared separately, so a track of the right length that is shifted by
        // 0.3 s still fails.
        if (std::fabs(srcSpan->start - outSpan->start) > kTolerance ||
            std::fabs(srcSpan->end - outSpan->end) > kTolerance) {
            return {Verdict::mismatch, kind + " span: " + text};
        }
        // Frame counts must match exactly. Audio sample counts appear only in the text, since the
        // same sound at another sample rate has a different count.
        if (s.isVideo && srcSpan->samples != outSpan->samples) return {Verdict::mismatch, "video frames: " + text};
        if (!s.isVideo) {
            const int srcChannels = src->input().streams().at(static_cast<std::size_t>(s.stream)).channels;
            const int outChannels = out->input().streams().at(static_cast<std::size_t>(o.stream)).channels;
            // Stereo to 5.1 passes and 5.1 to stereo fails. An unknown count of 0 or less on
            // either side fails too.
            if (srcChannels <= 0 || outChannels <= 0 || outChannels < srcChannels) {
                return {Verdict::mismatch, "audio channels " + std::to_string(std::max(srcChannels, 0)) + " -> " +
                                               std::to_string(std::max(outChannels, 0))};
            }
        }
    }
    progress.finish();
    return {Verdict::passed, {}};
}

// True also for two paths that lead to one file through a link. If the comparison itself fails,
// the paths count as different.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

void report(const LogSink& log, const fs::path& original, Verdict verdict, std::string_view detail) {
    if (!log) return;
    std::string line = "validation[" + original.filename().string() + "] ";
    line += caseName(verdict);
    line += ": ";
    line += detail;
    log(LogLevel::error, kValidationCategory, line);
}

}  // namespace

std::string_view caseName(Verdict verdict) {
    switch (verdict) {
        case Verdict::passed:
            return "passed";
        case Verdict::damagedSource:
            return "damagedSource";
        case Verdict::unverifiable:
            return "unverifiable";
        case Verdict::mismatch:
            return "mismatch";
    }
    // Reached only by a value outside the enumerators, which is treated as a failure.
    return "mismatch";
}

std::optional<std::string> failureReason(Verdict verdict) {
    switch (verdict) {
        case Verdict::passed:
            return std::nullopt;
        case Verdict::damagedSource:
            return L("folder.video.validationDamaged");
        case Verdict::unverifiable:
            return L("folder.video.validationUnverifiable");
        case Verdict::mismatch:
            return L("folder.video.validationFailed");
    }
    return L("folder.video.validationFailed");
}

// For 1920x1080 a picture weighs 2073600 and each sound track 41472. Without any video each sound
// track weighs 1. The floor of 1 keeps the total positive for pictures of unknown size, and
// widening to double before multiplying avoids integer overflow.
std::vector<double> progressWeights(const std::vector<TrackWeightInput>& tracks) {
    double largest = 0;
    bool anyVideo = false;
    for (const auto& t : tracks) {
        if (!t.isVideo) continue;
        anyVideo = true;
        largest = std::max(largest, std::max(1.0, std::fabs(static_cast<double>(t.width) * t.height)));
    }
    std::vector<double> weights;
    for (const auto& t : tracks) {
        if (t.isVideo) {
            weights.push_back(std::max(1.0, std::fabs(static_cast<double>(t.width) * t.height)));
        } else {
            weights.push_back(anyVideo ? std::max(1.0, kAudioShare * largest) : 1.0);
        }
    }
    return weights;
}

Verdict check(const fs::path& original, const fs::path& output, const ProgressHandler& onProgress, std::stop_token stop,
              const LogSink& log) {
    if (stop.stop_requested()) return Verdict::mismatch;
    if (sameFile(original, output)) return Verdict::mismatch;
    // Held until the function returns, so it covers the whole comparison.
    const UniqueFd held = ScratchSpace::holdInUse(output);
    if (!FolderCleaner::hasTopLevelMoovAtom(output)) return Verdict::mismatch;
    const auto source = prepare(original);
    if (!source) {
        report(log, original, Verdict::unverifiable, "no decodable form of the original");
        return Verdict::unverifiable;
    }
    const Outcome outcome = compare(*source, output, stop, onProgress);
    // A stop during compare() overrides whatever it returned, even passed, and skips the log line
    // below.
    if (stop.stop_requested()) return Verdict::mismatch;
    if (outcome.verdict != Verdict::passed) report(log, original, outcome.verdict, outcome.detail);
    return outcome.verdict;
}

bool validates(const fs::path& original, const fs::path& output, const ProgressHandler& onProgress,
               std::stop_token stop, const LogSink& log) {
    return check(original, output, onProgress, stop, log) == Verdict::passed;
}

}  // namespace tessary::FolderVideoReplacement
