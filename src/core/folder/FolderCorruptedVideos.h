#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/folder/FolderCleanOutcome.h"
#include "core/folder/FolderModels.h"
#include "core/folder/FolderVideoLanes.h"
#include "core/media/CorruptedStreamStats.h"
#include "core/media/TolerantVideoTranscoder.h"
#include "core/model/VideoQuality.h"

namespace tessary {

// The rescue of videos whose compressed stream is damaged: how badly each
// is damaged, their frame-by-frame re-encoding through the video lanes
// (samples that do not decode are dropped), and how the result is folded
// into the outcome the user already sees. Stateless; blocking; cancelled
// through the caller's stop token.
namespace FolderCleaner {

using TolerantTranscode = std::function<std::expected<TolerantVideoTranscoder::Outcome, FolderExportFailure>(
    const std::filesystem::path& url, VideoQuality quality, const std::filesystem::path& scratch)>;

struct CorruptedRerunOptions {
    // The lane's share of the cores and the diagnostic lines.
    VideoExportContext context;
    // The frame-tolerant re-encoder; TolerantVideoTranscoder::transcode
    // scaled to the preset when empty.
    TolerantTranscode transcode;
    // Passed to the lanes (their defaults when empty).
    OutputValidator validator;
    TrashOperation trash;
    // Where each replacement is noted until its original is in the Trash
    // (FolderReplacementJournal::defaultPath() when none).
    std::optional<std::filesystem::path> journal;
    SpaceChecker spaceChecker;
    CapacityReader availableCapacity;
    CrashReporter* crashReporter = nullptr;
};

// The damage figures of one video by the check the folder scan lists it by
// (CorruptedStreamStats::examine within the scan's time for one file), or
// none when it cannot be measured.
[[nodiscard]] std::optional<CorruptedStreamStats::Report> corruptedStats(const std::filesystem::path& url,
                                                                         std::stop_token stop = {});

// Re-encodes the damaged videos frame by frame through the lanes and
// replaces each original whose copy passes the lanes' checks, whatever the
// copy's size (a larger copy frees nothing). The originals go to the Trash
// whatever the user's policy for originals: a rescued copy has lost frames,
// so its original is never deleted for good. Records, per replaced video in
// the order of replacement, the frames dropped and kept. The outcome lists
// as damaged the videos that were not replaced (each failure with its
// reason, or not reached before a stop), so that they can be tried again.
[[nodiscard]] FolderCleanOutcome compressCorruptedVideos(const std::vector<FolderMediaFile>& videos,
                                                         VideoQuality quality,
                                                         const std::function<void(const std::string& name)>& onItemDone,
                                                         const CorruptedRerunOptions& options = {},
                                                         std::stop_token stop = {});

// The outcome shown after a rescue: `base` without the earlier failures of
// the rescued files (by path: another file of the same name keeps its
// failure), with `fresh` merged in; the rescued files leave the damaged-video
// list unless `fresh` lists them still damaged (not replaced).
[[nodiscard]] FolderCleanOutcome afterCorruptedRerun(const FolderCleanOutcome& base, const FolderCleanOutcome& fresh,
                                                     const std::vector<FolderMediaFile>& rescued);

}  // namespace FolderCleaner
}  // namespace tessary
