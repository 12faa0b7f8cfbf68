/*
 * Finds media in a folder that can be removed or shrunk, and can carry out the cleanup, with one
 * JSON result on standard output and progress and timings on standard error. runFolder checks the
 * words, the folder and the language, then takes one of three paths. scan and exact call the
 * engine directly and print what it returns. clean drives a FolderCleanState instead: it starts a
 * step, runs the event loop until the state's flow changes, and reads the state again, so the
 * order pick, select, review, execute, rescue has to hold. Paths and names pass through text() on
 * their way into the JSON.
 */
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "Command.h"
#include "EventLoop.h"
#include "app/AppContext.h"
#include "app/folder/FolderCleanState.h"
#include "core/folder/FolderMediaScanner.h"
#include "core/folder/FolderProgressText.h"
#include "core/folder/FolderScanEngine.h"
#include "core/i18n/LocalizationManager.h"
#include "core/i18n/StringTables.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"
#include "platform/Paths.h"

namespace tessary::cli {
namespace {

using nlohmann::json;

// Shared by the registered command and by the usage error in runFolder, so both show the same
// text.
constexpr std::string_view kFolderUsage =
    "folder scan|exact DIR [--quality hd720|sd540|low360] [--concurrency N] [--lang CODE] | folder clean DIR "
    "--duplicates|--photos|--videos|--damaged [--yes] [--delete-originals] [--quality Q]";

// Walks the bytes one character at a time and stops at the first malformed one. The JSON library's
// dump() throws by default on a string that is not UTF-8, so text() asks here before a path or
// name goes into a result. An empty string counts as valid.
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xC3 shifted right by five is 6, so two
        // bytes. Length 0 marks a byte that cannot start a character, such as a lone 0x80. The
        // size check must come before the inner loop, which reads s[i + k] without checking the
        // end again.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > s.size()) return false;
        // The mask drops the length bits of the lead byte, then every further byte adds six bits.
        // For C3 A9 the mask is 0x7F >> 2 = 0x1F, the lead byte leaves 3, and 3 * 64 + 0x29 = 233,
        // which is U+00E9.
        std::uint32_t point = length == 1 ? c : c & (0x7FU >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3FU);
        }
        // Overlong forms, surrogates and points past Unicode are not UTF-8.
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length and holds the smallest point that needs that many bytes.
        // C0 80 decodes to 0, below the 0x80 for two bytes, so it is refused.
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Names are bytes, JSON text is UTF-8: a path or name that is not UTF-8 is
// written as a file URL (percent-encoded, which no plain path or name of a
// UTF-8 file system looks like), so that nothing is lost or replaced.
std::string text(const std::string& s) { return isUtf8(s) ? s : Paths::fileUrl(s, false); }

// Takes any container of std::string. Starting from json::array() matters for an empty one, which
// is then written as [] where a default json would be null.
json texts(const auto& values) {
    json out = json::array();
    for (const std::string& v : values) out.push_back(text(v));
    return out;
}

// The keys are paths, so they need text() just as values do. An empty map is written as {} and not
// as null.
json byText(const std::map<std::string, double>& values) {
    json out = json::object();
    for (const auto& [key, value] : values) out[text(key)] = value;
    return out;
}

json urls(const std::vector<FolderMediaFile>& files) {
    json out = json::array();
    for (const auto& f : files) out.push_back(text(f.url));
    return out;
}

// Used by both scan and exact, so their duplicate groups have the same shape. The JSON library
// turns a braced list into an object when every element is a pair that starts with a string; an
// element of another shape would make the whole list an array.
json groupsJson(const std::vector<FolderDupGroup>& groups) {
    json dups = json::array();
    for (const auto& g : groups)
        dups.push_back({{"keeper", text(g.keeper.url)},
                        {"removable", urls(g.removable())},
                        {"requiresReview", g.requiresReview},
                        {"segmentURLs", texts(g.segmentURLs)},
                        {"videoDurations", byText(g.videoDurations)}});
    return dups;
}

const char* damageKindText(FolderDamagedVideo::Kind kind) {
    switch (kind) {
        case FolderDamagedVideo::Kind::truncated:
            return "truncated";
        case FolderDamagedVideo::Kind::indexMissing:
            return "indexMissing";
        case FolderDamagedVideo::Kind::damagedSamples:
            return "damagedSamples";
    }
    // Reached when the value matches no enumerator. The switch has no default, so a compiler can
    // still warn about a kind that was added but not handled.
    return "truncated";
}

// Builds the lists whose elements need more than a path first, then joins them with the plain
// fields. The key names are what readers of the output depend on, so renaming one changes the
// command's format.
json resultJson(const FolderScanResult& r) {
    const json dups = groupsJson(r.duplicateGroups);
    json similar = json::array();
    for (const auto& g : r.similarGroups)
        similar.push_back({{"keeper", text(g.keeper.url)}, {"removable", urls(g.removable())}});
    json slim = json::array();
    for (const auto& v : r.slimmableVideos) slim.push_back({{"file", text(v.file.url)}, {"savedBytes", v.savedBytes}});
    json damaged = json::array();
    for (const auto& d : r.damagedVideos)
        damaged.push_back({{"file", text(d.file.url)}, {"kind", damageKindText(d.kind)}});
    return {{"videoQuality", Json::enumText(r.videoQuality)},
            {"photoCount", r.photoCount},
            {"videoCount", r.videoCount},
            {"duplicateGroups", dups},
            {"similarGroups", similar},
            {"compressiblePhotos", urls(r.compressiblePhotos)},
            {"slimmableVideos", slim},
            {"videoDurations", byText(r.videoDurations)},
            {"damagedVideos", damaged}};
}

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a long scan does not distort
// the seconds.
double elapsedSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor seconds of the whole process: on a busy machine the wall time
// says more about the other work than about ours.
double cpuSeconds() {
    // Zeroed first, so that a failed clock call yields 0 and not an indeterminate value. Otherwise
    // seconds and nanoseconds are joined: 2 s and 500000000 ns give 2.5.
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Progress lines in the language asked for, at most a few a second.
class ProgressPrinter {
public:
    void operator()(const FolderVideoProgress& p) {
        // Held through the write as well, so calls from several threads neither race on the two
        // fields below nor mix their lines.
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // A line is dropped when the work is unfinished, the phase is unchanged and the last
        // printed line is under 250 ms old. With calls at 0, 100 and 300 ms in one phase, the one
        // at 100 is dropped and the one at 300 is printed. A new phase or the final count gets
        // through at once.
        if (p.done < p.total && p.phase == last_ && now - printed_ < std::chrono::milliseconds(250)) return;
        last_ = p.phase;
        printed_ = now;
        std::cerr << FolderProgressText::videoAnalysis(p) << "\n";
    }

private:
    std::mutex mutex_;
    Clock::time_point printed_{};
    FolderVideoProgress::Phase last_ = FolderVideoProgress::Phase::analyzing;
};

// The scan, with the seconds of each stage on standard error.
int scan(const Args& args, const std::string& root) {
    FolderScanEngine::ScanOptions options;
    if (const auto q = args.value("--quality")) {
        const auto quality = Json::enumFromText<VideoQuality>(*q);
        if (!quality) return fail("unknown quality " + *q);
        options.quality = *quality;
    }
    if (const auto c = args.value("--concurrency")) {
        try {
            // Zero and negative numbers are raised to 1. Text that does not start with a number,
            // or a number too large for int, makes stoi throw and ends in the error below.
            options.concurrency = std::max(1, std::stoi(*c));
        } catch (const std::exception&) {
            return fail("bad concurrency " + *c);
        }
    }
    options.store = VideoFingerprintStore::standard(args.environment());
    const auto start = Clock::now();
    auto stageStart = start;
    std::optional<FolderScanStage> current;
    json times = json::object();
    // Books the time since the last stage change under the stage that is ending. The first call
    // finds no current stage and just restarts the clock. If stages begin at 0 s and 2 s and the
    // scan ends at 5 s, they get 2 and 3.
    const auto closeStage = [&] {
        if (current) times[std::string(rawValue(*current))] = elapsedSince(stageStart);
        stageStart = Clock::now();
    };
    // The old stage must be closed before current is replaced, or its seconds would be booked
    // under the new name.
    options.onStage = [&](FolderScanStage s) {
        closeStage();
        current = s;
        std::cerr << "stage " << rawValue(s) << "\n";
    };
    // Shared because the printer holds a mutex and cannot be copied, while the std::function that
    // stores the callback needs a copyable target.
    auto progress = std::make_shared<ProgressPrinter>();
    options.onVideoProgress = [progress](const FolderVideoProgress& p) { (*progress)(p); };
    const auto result = FolderScanEngine::scan(root, options);
    // No stage follows the last one to close it, so that is done here; without this call its time
    // would be missing from the output.
    closeStage();
    times["total"] = elapsedSince(start);
    std::cerr << "times " << times.dump() << "\n";
    std::cout << resultJson(result).dump() << "\n";
    return 0;
}

// The inventory and the exact-duplicate pass alone, timed apart: what the
// scan's dedup stage does before it looks at video content.
int exact(const std::string& root) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(root, ec);
    const auto start = Clock::now();
    // If the absolute path cannot be formed, the folder is used as it was typed.
    const auto inventory = FolderMediaScanner::inventory(ec ? root : absolute.string());
    const double listed = elapsedSince(start);
    const auto hashStart = Clock::now();
    const double cpuStart = cpuSeconds();
    const auto groups = FolderScanEngine::exactDuplicateGroups(inventory);
    // Wall and processor seconds cover the same hashing pass, so they can be compared: 2 wall and
    // 6 processor seconds mean about three cores were busy on average.
    const json times = {{"enumerate", listed},
                        {"exact", elapsedSince(hashStart)},
                        {"exactCpu", cpuSeconds() - cpuStart},
                        {"total", elapsedSince(start)}};
    std::cerr << "times " << times.dump() << "\n";
    std::cout << json{{"files", inventory.files.size()}, {"duplicateGroups", groupsJson(groups)}}.dump() << "\n";
    return 0;
}

// Limits each single wait, not the whole command: a clean run with several waits starts the bound
// afresh for each.
constexpr auto kFolderBound = std::chrono::hours(12);

// Callers take false to mean that the condition did not come true within the bound, and turn it
// into an error.
bool runUntil(const std::function<bool()>& condition) { return runEventsUntil(condition, kFolderBound); }

// Names alone do not tell two files of one name in different folders
// apart: each list of names has its list of paths beside it.
json outcomeJson(const FolderCleanOutcome& o) {
    json dropped = json::array();
    for (const auto& r : o.droppedFrameRecords)
        dropped.push_back({{"name", text(r.name)}, {"path", text(r.path)}, {"frames", r.frames}, {"kept", r.kept}});
    return {{"freedBytes", o.freedBytes},
            {"processed", o.processed},
            {"permanentlyDeletedVideoOriginals", o.permanentlyDeletedVideoOriginals},
            {"failed", texts(o.failed)},
            {"failedPaths", texts(o.failedPaths)},
            {"failureDetails", texts(o.failureDetails)},
            {"failureDetailPaths", texts(o.failureDetailPaths)},
            {"corruptedVideos", urls(o.corruptedVideos)},
            {"droppedFrames", o.droppedFrames},
            {"droppedFrameRecords", dropped}};
}

json reviewJson(const std::vector<CleanupReviewItem>& items) {
    json out = json::array();
    for (const auto& i : items)
        out.push_back({{"url", text(i.url.string())}, {"size", i.size}, {"action", i.actionKey}});
    return out;
}

// Inspects the damaged videos the run set aside (or the scan set apart)
// and re-encodes every one that can be chosen; what the inspection
// measured.
std::expected<json, std::string> rescueDamaged(FolderCleanState& state) {
    json inspected = json::array();
    // The measuring goes on while the event loop runs, so the wait below has to follow before
    // corruptedInfos() is read.
    state.inspectCorruptedVideos();
    if (!runUntil([&] { return state.flow() != FolderCleanFlow::corruptedScanning; }))
        return std::unexpected("the inspection did not finish");
    // Ending anywhere but in the review is not treated as an error: there is nothing to choose
    // from, and the caller gets an empty list.
    if (state.flow() != FolderCleanFlow::corruptedReview) return inspected;
    // Each toggle replaces the list, so its paths are taken first.
    std::vector<std::string> damagedURLs;
    for (const auto& info : state.corruptedInfos()) {
        damagedURLs.push_back(info.file.url);
        inspected.push_back({{"file", text(info.file.url)},
                             {"indexMissing", info.indexMissing},
                             {"totalSamples", info.report.totalSamples},
                             {"badSamples", info.report.badSamples}});
    }
    // Videos without their index cannot be chosen.
    for (const auto& url : damagedURLs) state.toggleCorrupted(url);
    // When no video could be chosen, the review is left again and the measurements are still
    // returned, so the caller can report them without a re-encode.
    if (!state.canCompressCorrupted()) {
        state.backFromCorruptedReview();
        return inspected;
    }
    state.compressCorruptedVideos();
    if (!runUntil([&] { return state.flow() == FolderCleanFlow::done; }))
        return std::unexpected("the re-encode did not finish");
    return inspected;
}

// The folder cleanup through the folder tool's state, as its screens drive
// it: scan, keep the chosen categories selected, confirm the review, run,
// then (with --damaged) inspect and re-encode the damaged videos the run set
// aside. Without --yes it prints the review and changes nothing.
int clean(const Args& args, const std::string& root) {
    const bool duplicates = args.has("--duplicates"), photos = args.has("--photos"), videos = args.has("--videos"),
               damaged = args.has("--damaged");
    if (!duplicates && !photos && !videos && !damaged)
        return fail("folder clean needs --duplicates, --photos, --videos or --damaged");
    // Qt needs its application object before events can run, so it is created ahead of the context
    // and the state and kept until the function returns.
    const auto app = makeCoreApplication();

    AppSessionOptions options;
    options.environment = args.environment();
    options.isolated = true;
    options.settings = std::make_shared<MemorySettings>();
    AppContext context(DeepSessionStore(options.environment.dataHome / "Tessary" / "flow" / "deep-report.json"),
                       options);
    auto engines = FolderCleanState::defaultEngines(context);
    if (const auto q = args.value("--quality")) {
        const auto quality = Json::enumFromText<VideoQuality>(*q);
        if (!quality) return fail("unknown quality " + *q);
        // Copied into the callback, because the local quality ends with this block while the
        // callback lives on in the engines. The engines must be complete before they are moved
        // into the state below.
        engines.preferredQuality = [quality = *quality] { return quality; };
    }
    const auto policy = args.has("--delete-originals") ? FolderVideoOriginalPolicy::deleteAfterValidation
                                                       : FolderVideoOriginalPolicy::trash;
    engines.videoOriginalPolicy = [policy] { return policy; };
    FolderCleanState state(context.workPool(), std::move(engines));
    std::string lastLine;
    // Prints while the state is writing, and just when the text differs from the last line, since
    // workChanged may fire without a visible change.
    const auto report = [&] {
        if (!state.isWriting()) return;
        std::string line = state.workCountText();
        if (state.workCurrentName()) line += " · " + *state.workCurrentName();
        if (line != lastLine) std::cerr << line << "\n";
        lastLine = line;
    };
    QObject::connect(&state, &FolderCleanState::workChanged, &state, report);

    std::error_code ec;
    const auto absolute = std::filesystem::absolute(root, ec);
    // Both refusals are read straight after the pick and before any waiting, so a refused folder
    // ends the command at once.
    state.pick(ec ? root : absolute.string());
    if (state.pickRefusedPath()) return fail("refused: a protected location: " + *state.pickRefusedPath());
    if (state.pickReadOnlyPath()) return fail("refused: on a read-only volume: " + *state.pickReadOnlyPath());
    if (!runUntil([&] { return state.flow() != FolderCleanFlow::scanning; })) return fail("the scan did not finish");
    // Leaving the scanning flow can also mean that the scan failed, so this comes before the
    // result is looked at.
    if (state.failure()) return fail(*state.failure());
    // The damaged videos the scan set apart are reached from the results or
    // from the empty result alike.
    const bool damagedOnly = damaged && state.hasCorruptedVideos();
    // An empty result still goes on when --damaged has videos to work on. The result itself must
    // exist in either case, because it is dereferenced below.
    if ((state.flow() == FolderCleanFlow::empty && !damagedOnly) || !state.result()) {
        std::cout << json{{"flow", "empty"}, {"review", json::array()}}.dump() << "\n";
        return 0;
    }
    // Only the chosen categories stay selected; copies of duplicate videos
    // stay out as the screens leave them until the user reviews them.
    const auto& r = *state.result();
    // copies takes the removable members of duplicate and of similar groups, so --duplicates
    // governs both. Keepers are not collected.
    std::vector<std::string> copies, photoURLs, videoURLs;
    for (const auto& g : r.duplicateGroups)
        for (const auto& m : g.removable()) copies.push_back(m.url);
    for (const auto& g : r.similarGroups)
        for (const auto& m : g.removable()) copies.push_back(m.url);
    for (const auto& p : r.compressiblePhotos) photoURLs.push_back(p.url);
    for (const auto& v : r.slimmableVideos) videoURLs.push_back(v.file.url);
    // These calls deselect and do not select, so a chosen category keeps the selection the state
    // gave it. With --photos alone, copies and videos are dropped and the photos stay as they
    // were.
    if (!duplicates) state.setSelected(false, copies);
    if (!photos) state.setSelected(false, photoURLs);
    // --damaged keeps the slimmable videos selected too, because the run over them is what can set
    // damaged ones aside.
    if (!videos && !damaged) state.setSelected(false, videoURLs);
    const auto items = state.reviewItems();
    // Nothing has been changed up to here. With --yes and an empty review the command still goes
    // on if the scan set damaged videos apart; the execute step is then skipped.
    if (!args.has("--yes") || (items.empty() && !damagedOnly)) {
        std::cout << json{{"flow", items.empty() ? "nothing" : "review"},
                          {"review", reviewJson(items)},
                          {"savedBytes", state.selectedSavedBytes()}}
                         .dump()
                  << "\n";
        return 0;
    }
    // The review carries a video quality just when at least one item is a video to compress.
    const bool hasVideos = std::ranges::any_of(
        items, [](const CleanupReviewItem& i) { return i.actionKey == "photo.confirm.action.compressVideo"; });
    if (!items.empty()) {
        state.execute(
            CleanupReview(items, state.selectedSavedBytes(), hasVideos ? std::optional(r.videoQuality) : std::nullopt));
        // execute() must have moved the flow to working by the time it returns. Without this
        // check, a review that was turned down would leave the wait below running until its bound.
        if (state.flow() != FolderCleanFlow::working) return fail("the review no longer matches the folder");
        if (!runUntil([&] { return state.flow() == FolderCleanFlow::done; })) return fail("the cleanup did not finish");
    }
    json inspected = json::array();
    // Asked again and not taken from damagedOnly, since the run that just ended may have set aside
    // videos the scan had not.
    if (damaged && state.hasCorruptedVideos()) {
        auto measured = rescueDamaged(state);
        if (!measured) return fail(measured.error());
        inspected = std::move(*measured);
    }
    // Gives outstanding writes up to 30 seconds before the result is printed and the command ends.
    context.waitForPendingWrites(std::chrono::seconds(30));
    // Without an outcome the flow reads "results" and the outcome is null, as when damaged videos
    // were inspected, none could be chosen and nothing else was run.
    json out = {
        {"flow", state.outcome() ? "done" : "results"}, {"review", reviewJson(items)}, {"inspected", inspected}};
    out["outcome"] = state.outcome() ? outcomeJson(*state.outcome()) : json(nullptr);
    std::cout << out.dump() << "\n";
    return 0;
}

int runFolder(const Args& args) {
    // One list serves all three subcommands, so an option that just another one reads is accepted
    // and has no effect: scan takes --yes and ignores it.
    if (auto bad = args.unknown({"--home", "--root", "--resources", "--data", "--cache", "--state", "--quality",
                                 "--concurrency", "--lang", "--duplicates", "--photos", "--videos", "--damaged",
                                 "--yes", "--delete-originals"});
        !bad.empty())
        return fail("unknown option " + bad.front());
    const auto& words = args.positional();
    if (words.size() != 2 || (words[0] != "scan" && words[0] != "exact" && words[0] != "clean"))
        return fail("usage: " + std::string(kFolderUsage));
    if (auto bad = unusableFolder("folder", words[1])) return fail(*bad);
    // Language and resources are set before any subcommand starts, because progress lines are
    // already written in the chosen language while it runs.
    LocalizationManager::useResources(args.environment().resources);
    const std::string lang = args.value("--lang").value_or("en");
    if (!StringTables::isLanguageCode(lang)) return fail("not a language code: " + lang);
    LocalizationManager::setCurrentCode(lang);
    if (words[0] == "clean") return clean(args, words[1]);
    return words[0] == "scan" ? scan(args, words[1]) : exact(words[1]);
}

// Constructing this object registers the command. The flag list holds the options that stand
// without a value; --quality, --concurrency and --lang take one and are left out. A new option
// also has to be added to the list in runFolder.
const Registrar kFolder{Command{
    "folder",
    kFolderUsage,
    "Scans a folder for duplicates, duplicate videos, similar photos and compressible media (exact: the "
    "exact-duplicate pass alone), with each stage's seconds on standard error; clean: the cleanup of the chosen "
    "categories through the folder tool's state (the review alone without --yes). Paths and names that are not "
    "UTF-8 are written as file URLs.",
    {"--duplicates", "--photos", "--videos", "--damaged", "--yes", "--delete-originals"},
    runFolder,
    true}};

}  // namespace
}  // namespace tessary::cli
