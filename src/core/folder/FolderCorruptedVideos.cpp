#include "core/folder/FolderCorruptedVideos.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "core/folder/FolderOutputChecks.h"
#include "core/folder/FolderScanEngine.h"
#include "core/media/ScratchSpace.h"
#include "platform/Paths.h"

namespace tessary::FolderCleaner {
namespace {

namespace fs = std::filesystem;

// What each successful re-encoding of one run dropped and kept, written by
// the lanes as they finish and read when a replacement is applied.
class TolerantTranscodeLedger {
public:
    void set(const std::string& url, std::int64_t dropped, std::int64_t kept) {
        std::lock_guard lock(mutex_);
        entries_[url] = {dropped, kept};
    }
    std::pair<std::int64_t, std::int64_t> get(const std::string& url) const {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(url);
        return it == entries_.end() ? std::pair<std::int64_t, std::int64_t>{0, 0} : it->second;
    }

    // The seconds a copy of a file cut short lasts, by the copy's path.
    void setHeld(const fs::path& copy, double seconds) {
        std::lock_guard lock(mutex_);
        held_[copy] = seconds;
    }
    std::optional<double> held(const fs::path& copy) const {
        std::lock_guard lock(mutex_);
        const auto it = held_.find(copy);
        return it == held_.end() ? std::nullopt : std::optional<double>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> entries_;
    std::map<fs::path, double> held_;
};

}  // namespace

std::optional<CorruptedStreamStats::Report> corruptedStats(const fs::path& url, std::stop_token stop) {
    // The check the scan listed the video by, with the time it gives a file.
    const FolderScanEngine::DamageBudget budget;
    return CorruptedStreamStats::examine(url, budget.boundsFor(budget.perFile), stop);
}

FolderCleanOutcome compressCorruptedVideos(const std::vector<FolderMediaFile>& videos, VideoQuality quality,
                                           const std::function<void(const std::string& name)>& onItemDone,
                                           const CorruptedRerunOptions& options, std::stop_token stop) {
    TolerantTranscodeLedger ledger;
    std::int64_t droppedTotal = 0;
    std::vector<FolderCleanOutcome::DroppedFrameRecord> records;

    const TolerantTranscode transcode =
        options.transcode
            ? options.transcode
            : [&options](const fs::path& url, VideoQuality q, const fs::path& scratch) {
                  return TolerantVideoTranscoder::transcode(url, q, scratch, false, {},
                                                            {.lane = options.context.lane, .log = options.context.log});
              };

    VideoLaneSettings lanes;
    lanes.maxConcurrent = defaultVideoConcurrency;
    lanes.originalPolicy = FolderVideoOriginalPolicy::trash;
    // What a rescue is for is a copy that plays, not a smaller one: the
    // re-encode of a small damaged file may well be the larger.
    lanes.keepLargerCopy = true;
    lanes.exporter = [&](const std::string& url, const fs::path& source, std::stop_token) -> ExportResult {
        auto outcome = transcode(source, quality, ScratchSpace::directory(source));
        if (!outcome) return std::unexpected(outcome.error());
        ledger.set(url, outcome->droppedFrames, outcome->decodedFrames);
        if (outcome->heldSeconds) ledger.setHeld(outcome->url, *outcome->heldSeconds);
        return outcome->url;
    };
    // A copy of a file cut short lasts what the file still holds, short of
    // the length its header declares: it is checked against that, as the
    // repair tool checks its copies.
    lanes.validator = [&](const fs::path& output, std::optional<double> expected, std::stop_token laneStop) {
        if (const auto held = ledger.held(output)) expected = expected ? std::min(*expected, *held) : *held;
        return options.validator ? options.validator(output, expected, laneStop)
                                 : isValidVideo(output, expected, laneStop);
    };
    lanes.trash = options.trash;
    lanes.commit.journal = options.journal;
    lanes.spaceChecker = options.spaceChecker;
    lanes.availableCapacity = options.availableCapacity;
    lanes.crashReporter = options.crashReporter;
    lanes.log = options.context.log;
    std::set<std::string> replaced;
    lanes.onReplaced = [&](const FolderMediaFile& video) {
        replaced.insert(video.url);
        const auto [dropped, kept] = ledger.get(video.url);
        droppedTotal += dropped;
        records.push_back({Paths::lastComponent(video.url), dropped, kept, video.url});
    };
    lanes.onItemDone = [&](const FolderMediaFile& video) {
        if (onItemDone) onItemDone(Paths::lastComponent(video.url));
    };

    FolderCleanOutcome outcome = compressVideos(videos, lanes, stop);
    // Whatever was not rescued (failed with its reason, or not reached
    // before a stop) stays damaged, to be offered again.
    outcome.corruptedVideos.clear();
    for (const auto& video : videos)
        if (!replaced.contains(video.url)) outcome.corruptedVideos.push_back(video);
    outcome.droppedFrames = droppedTotal;
    outcome.droppedFrameRecords = std::move(records);
    return outcome;
}

FolderCleanOutcome afterCorruptedRerun(const FolderCleanOutcome& base, const FolderCleanOutcome& fresh,
                                       const std::vector<FolderMediaFile>& rescued) {
    std::set<std::string> urls;
    for (const auto& file : rescued) urls.insert(file.url);
    FolderCleanOutcome merged = base;
    merged.forgetFailures(urls);
    merged.merge(fresh);
    merged.corruptedVideos.clear();
    for (const auto& video : base.corruptedVideos) {
        if (!urls.contains(video.url)) merged.corruptedVideos.push_back(video);
    }
    // The rescued files the rescue could not replace stay listed.
    for (const auto& video : fresh.corruptedVideos) {
        if (urls.contains(video.url) &&
            std::ranges::find(merged.corruptedVideos, video.url, &FolderMediaFile::url) == merged.corruptedVideos.end())
            merged.corruptedVideos.push_back(video);
    }
    return merged;
}

}  // namespace tessary::FolderCleaner
