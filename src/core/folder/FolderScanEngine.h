#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/fingerprint/VideoFingerprintStore.h"
#include "core/fingerprint/VideoScanWorkPool.h"
#include "core/folder/FolderModels.h"
#include "core/model/VideoQuality.h"
#include "core/photos/FeaturePrintService.h"
#include "core/telemetry/CrashReporter.h"
#include "platform/media/StreamDecodeCheck.h"

namespace tessary {

// The folder scan: turns one folder into a FolderScanResult through four
// stages (the inventory, exact and video duplicates, similar photos,
// compressible media, with the videos damaged beyond slimming set apart). Stateless; every function blocks the calling
// thread (worker pools are its own) and polls the stop token in every stage; a stopped scan returns the empty result,
// which the caller drops. A scan is one "folder.scan" crash-report span, tagged with the root's volume kind and a
// bucket of its file count (never a name), finished on every way out.
namespace FolderScanEngine {

inline constexpr std::int64_t compressibleMinBytes = 3'000'000;
inline constexpr double photoCompressEstimateRatio = 0.6;
inline constexpr std::int64_t videoLargeBytes = 52'428'800;
inline constexpr std::int64_t videoMinSavingBytes = 5'242'880;
inline constexpr double videoMinSavingRatio = 0.1;
inline constexpr double audioTargetBitrate = 128'000;
inline constexpr std::int64_t similarMinBytes = 100'000;
inline constexpr int featurePrintMaxPixel = 512;
// Parallel feature prints: 2 below 4 processors, half of them below 8, else 4.
[[nodiscard]] int featurePrintConcurrency();
// The photo engine's calibrated distance below which two of our descriptors
// count as the same shot.
[[nodiscard]] float similarityThreshold();

using DistanceOverride = std::function<std::optional<float>(const std::string& a, const std::string& b)>;
using VideoProgressHandler = std::function<void(const FolderVideoProgress&)>;

struct ScanOptions {
    // Called once per stage, in order, on the scanning thread.
    std::function<void(FolderScanStage)> onStage;
    VideoQuality quality = VideoQuality::hd720;
    // Replaces the descriptor distance of the similar stage (tests).
    DistanceOverride distanceOverride;
    // Called from worker threads.
    VideoProgressHandler onVideoProgress;
    // The video fingerprint cache; none runs without one.
    std::optional<VideoFingerprintStore> store;
    int concurrency = VideoScanWorkPool::defaultConcurrency();
    // Where the scan's performance span goes; none: the process's reporter.
    CrashReporter* crashReporter = nullptr;
};

[[nodiscard]] FolderScanResult scan(const std::string& root, const ScanOptions& options, std::stop_token stop = {});

// Byte-identical files (photos and videos, not Live pair members, not empty)
// grouped by SHA-256 among files of equal size, hashed on up to
// VideoScanWorkPool::defaultConcurrency() threads; keeper the shortest path,
// then the first in byte order; groups ordered by the keeper's path. Empty
// when stopped.
[[nodiscard]] std::vector<FolderDupGroup> exactDuplicateGroups(const FolderInventory& inventory,
                                                               std::stop_token stop = {});
// Lower-case hex SHA-256 of a file's bytes; none when it cannot be read.
[[nodiscard]] std::optional<std::string> sha256(const std::string& path, std::stop_token stop = {});

// The exact groups with the video groups folded in: videos with the same
// content and clips contained in longer videos, each group to review. Only
// one file of each byte-identical set of videos is analysed; a file changed
// since the inventory joins no group and leaves nothing in the cache. Empty
// when stopped.
[[nodiscard]] std::vector<FolderDupGroup> videoDuplicateGroups(const FolderInventory& inventory,
                                                               const std::vector<FolderDupGroup>& exactGroups,
                                                               const std::optional<VideoFingerprintStore>& store,
                                                               int concurrency,
                                                               const VideoProgressHandler& onProgress = {},
                                                               std::stop_token stop = {});

// Visually similar photos (at least similarMinBytes, not Live pair members)
// joined by single linkage below similarityThreshold(); keeper the largest
// file, then the shortest path, then the earliest; the others in path order.
// Empty when stopped.
[[nodiscard]] std::vector<FolderSimilarGroup> similarPhotoGroups(const FolderInventory& inventory,
                                                                 const DistanceOverride& distanceOverride = {},
                                                                 std::stop_token stop = {});
using FeaturePrintMaker = std::function<std::optional<FeaturePrint>(const std::string& path)>;
// Descriptors of the photos, by path, made on up to `concurrency` threads
// (one when below 2); photos without one are absent.
[[nodiscard]] std::map<std::string, FeaturePrint> featurePrints(const std::vector<FolderMediaFile>& files,
                                                                int concurrency, const FeaturePrintMaker& make,
                                                                std::stop_token stop = {});
// The bytes of the regular file at `path` (a link is not followed, a FIFO
// never waited on), up to 512 MiB; none for anything else.
[[nodiscard]] std::optional<std::string> readPhoto(const std::string& path);
// The descriptor of a photo's thumbnail of featurePrintMaxPixel.
[[nodiscard]] std::optional<FeaturePrint> defaultFeaturePrint(const std::string& path);
[[nodiscard]] std::optional<FolderMediaFile> pickSimilarKeeper(const std::vector<FolderMediaFile>& members);

struct FolderVideoProbe {
    double duration = 0;      // seconds
    double videoBitrate = 0;  // bit/s; 0 when not measured
    double audioBitrate = 0;  // bit/s; 0 without audio or measure
    int shortSide = 0;        // pixels
    bool decodable = false;
    // The picture track as the crop sees it (its clean aperture read from
    // the file's boxes).
    VideoCropTrack cropTrack{};
    bool operator==(const FolderVideoProbe&) const = default;
};

struct FolderSlimmableEntry {
    FolderMediaFile file;
    std::int64_t savedBytes = 0;
    double duration = 0;
    VideoCropTrack cropTrack{};
};

[[nodiscard]] bool isCompressiblePhotoType(std::optional<FolderContentType> type);
// JPEG and HEIC photos of at least compressibleMinBytes, in input order.
[[nodiscard]] std::vector<FolderMediaFile> compressiblePhotos(const FolderInventory& inventory);
// Duration, bit rates, short side and the picture track's crop facts from
// the container's header (no frame is decoded); none for a file that is no
// readable video.
[[nodiscard]] std::optional<FolderVideoProbe> probeVideo(const std::string& path);
// The size after re-encoding at `quality`, never above `size`; none when it
// is not a finite byte count.
[[nodiscard]] std::optional<std::int64_t> estimatedVideoBytes(std::int64_t size, const FolderVideoProbe& probe,
                                                              VideoQuality quality);
// The estimated saving when the video is worth re-encoding.
[[nodiscard]] std::optional<std::int64_t> slimmableSaving(std::int64_t size, const FolderVideoProbe& probe,
                                                          VideoQuality quality);
// The videos worth re-encoding, probed one after another, in input order.
// Empty when stopped.
[[nodiscard]] std::vector<FolderSlimmableEntry> slimmableVideos(
    const FolderInventory& inventory, VideoQuality quality, std::stop_token stop = {},
    const std::function<std::optional<FolderVideoProbe>(const std::string&)>& probe = probeVideo);

// How long the scan's look for damage inside videos may decode.
struct DamageBudget {
    std::chrono::steady_clock::duration perFile = std::chrono::seconds(20);
    std::chrono::steady_clock::duration whole = std::chrono::seconds(120);

    // The bounds of one file's decode with `left` of the whole budget.
    [[nodiscard]] StreamDecodeCheck::DecodeBounds boundsFor(std::chrono::steady_clock::duration left) const;
};

// The MP4 and QuickTime videos (by content type) that are damaged, in input
// order: those whose boxes show them cut inside their media data or without
// their index, and those the repair tool's check
// (CorruptedStreamStats::examine) finds bad samples in, each decoded within
// the budget's time (a file reached once the whole budget is spent is judged
// by its boxes only). Empty when stopped.
[[nodiscard]] std::vector<FolderDamagedVideo> damagedVideos(const FolderInventory& inventory, std::stop_token stop = {},
                                                            const DamageBudget& budget = {});

// Whether the file still has the size and modification date it had in the
// inventory.
[[nodiscard]] bool unchanged(const FolderMediaFile& file);

}  // namespace FolderScanEngine
}  // namespace tessary
