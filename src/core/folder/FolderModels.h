#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/crop/VideoCropGeometry.h"
#include "core/folder/FolderContentType.h"
#include "core/model/VideoQuality.h"

namespace tessary {

// The value types of a folder scan and of the cleanup that works on its
// result. Plain values, copied freely between threads. A file is identified
// by its path everywhere (the path's bytes as the file system gave them, so
// "a.JPG" and "a.jpg" are two files).

struct FolderMediaFile {
    std::string url;        // the file's path
    std::int64_t size = 0;  // bytes at inventory time; 0 when unknown
    bool isVideo = false;
    std::optional<std::chrono::system_clock::time_point> modified;
    std::optional<FolderContentType> contentType;
    // Who the file was at inventory time; 0 when unknown (nothing to compare).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The folder the user chose, which the scan listed the file below: a
    // cleanup reaches the file again from there without following a link or
    // entering another mount. Empty when unknown: the file's own folder.
    std::string root{};

    bool operator==(const FolderMediaFile&) const = default;

    // The folder the file lies in as the results screen shows it: relative to
    // the scanned root (starting with the root's own name), else the folder's
    // path with `home` shown as "~".
    [[nodiscard]] std::string location(const std::optional<std::string>& root, const std::string& home) const;
};

struct FolderInventory {
    std::vector<FolderMediaFile> files;  // in enumeration order
    std::set<std::string> livePairURLs;
    bool operator==(const FolderInventory&) const = default;
};

enum class FolderScanStage : std::uint8_t { enumerate, dedup, similar, compress };
[[nodiscard]] std::string_view rawValue(FolderScanStage stage);
// "folder.stage." followed by the raw value.
[[nodiscard]] std::string titleKey(FolderScanStage stage);
[[nodiscard]] std::optional<FolderScanStage> folderScanStage(std::string_view raw);

struct FolderVideoProgress {
    enum class Phase : std::uint8_t { analyzing, comparing };
    Phase phase = Phase::analyzing;
    int done = 0;
    int total = 0;
    // How far the phase is, 0 to 1: the files done plus the share of their
    // samples taken by the files under way, over the total. Moves within a
    // long file while `done` stands still; never below done / total and
    // never back within a phase.
    double fraction = 0;
    bool operator==(const FolderVideoProgress&) const = default;
};

// Files of which one, the keeper, stays. `members` is never empty, starts
// with the keeper the scan chose and never changes order; `keeper` is always
// one of them.
struct FolderDupGroup {
    std::vector<FolderMediaFile> members;
    FolderMediaFile keeper;
    // The group comes from comparing video content, not identical bytes.
    bool requiresReview = false;
    std::set<std::string> segmentURLs;  // clips contained in a longer video of the group
    // In a group for review, the byte-identical copies of another member:
    // still chosen for deletion when the results are shown.
    std::set<std::string> exactCopyURLs;
    std::map<std::string, double> videoDurations;

    FolderDupGroup() = default;
    FolderDupGroup(FolderMediaFile keeper, const std::vector<FolderMediaFile>& removable, bool requiresReview = false,
                   std::set<std::string> segmentURLs = {}, std::map<std::string, double> videoDurations = {});
    bool operator==(const FolderDupGroup&) const = default;

    [[nodiscard]] std::vector<FolderMediaFile> removable() const;
    // Makes the member at `url` the keeper; returns the previous keeper, or
    // nothing when nothing changed.
    std::optional<FolderMediaFile> makeKeeper(std::string_view url);
};

struct FolderSimilarGroup {
    std::vector<FolderMediaFile> members;
    FolderMediaFile keeper;

    FolderSimilarGroup() = default;
    FolderSimilarGroup(FolderMediaFile keeper, const std::vector<FolderMediaFile>& removable);
    bool operator==(const FolderSimilarGroup&) const = default;

    [[nodiscard]] std::vector<FolderMediaFile> removable() const;
    std::optional<FolderMediaFile> makeKeeper(std::string_view url);
    // Puts `replacement` where `old` was (and makes it the keeper if `old` was).
    void replace(const FolderMediaFile& old, const FolderMediaFile& replacement);
};

struct FolderSlimmableVideo {
    FolderMediaFile file;
    std::int64_t savedBytes = 0;
    // The picture track as the file's header describes it: what the crop's
    // rule (VideoCropPlan::refusal) asks, so that a crop is offered only
    // where one can be made.
    VideoCropTrack cropTrack{};
    bool operator==(const FolderSlimmableVideo&) const = default;
};

// A video whose boxes show it damaged: it is offered for nothing but the
// damaged-video road (inspection, and a frame-tolerant re-encode where its
// samples can be read).
struct FolderDamagedVideo {
    enum class Kind : std::uint8_t {
        truncated,       // cut inside its media data: samples are missing
        indexMissing,    // no movie box: nothing in it can be read, slimmed or cropped
        damagedSamples,  // whole boxes, but samples that are broken or do not decode
    };
    FolderMediaFile file;
    Kind kind = Kind::truncated;
    bool operator==(const FolderDamagedVideo&) const = default;
};

struct FolderScanResult {
    enum class KeeperGroupKind : std::uint8_t { duplicate, similar };

    VideoQuality videoQuality = VideoQuality::hd720;
    std::vector<FolderDupGroup> duplicateGroups;
    std::vector<FolderSimilarGroup> similarGroups;
    std::vector<FolderMediaFile> compressiblePhotos;
    std::vector<FolderSlimmableVideo> slimmableVideos;
    std::map<std::string, double> videoDurations;  // of each slimmable video
    // Never slimmable at the same time; a removable copy of a duplicate
    // group is not listed.
    std::vector<FolderDamagedVideo> damagedVideos;
    int photoCount = 0;
    int videoCount = 0;

    bool operator==(const FolderScanResult&) const = default;

    [[nodiscard]] bool isEmpty() const;
    // The user's keeper change: makes `url` the keeper of the first group of
    // the given kind holding it, keeps the similar groups in step with an
    // identical-bytes group's new keeper, and rebuilds the compression
    // candidates from the scan's lists so that no file is both removed and
    // compressed. Returns the previous keeper, or nothing when nothing
    // changed.
    std::optional<FolderMediaFile> makeKeeper(std::string_view url, KeeperGroupKind kind);

private:
    struct CompressCandidates {
        std::vector<FolderMediaFile> photos;
        std::vector<FolderSlimmableVideo> videos;
        std::map<std::string, double> durations;
        bool operator==(const CompressCandidates&) const = default;
    };
    // The scan's own candidate lists, recorded at the first keeper change.
    std::optional<CompressCandidates> scannedCompressCandidates_;
    void refreshCompressCandidates();
};

}  // namespace tessary
