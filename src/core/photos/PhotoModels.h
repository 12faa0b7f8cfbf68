#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/media/VideoAsset.h"
#include "core/model/VideoQuality.h"
#include "core/support/Json.h"

namespace tessary {

// The value types of the Photos cleanup: what a scan finds, in which
// category, and what executing a category does. Plain values, copied freely
// between threads; nothing here is stored.

enum class PhotoFindingKind {
    exactDuplicate,
    similar,
    screenshot,
    blurry,
    duplicateVideo,
    liveSlimmable,
    compressible,
    slimmableVideo
};
constexpr std::span<const Json::EnumName<PhotoFindingKind>> enumNames(PhotoFindingKind);
bool isVideo(PhotoFindingKind kind);

enum class PhotoQuality { high, medium };
constexpr std::span<const Json::EnumName<PhotoQuality>> enumNames(PhotoQuality);
// The HEIC quality of a re-encode: 0.7 for high, 0.5 for medium.
double heicQuality(PhotoQuality quality);

// What executing a category does.
struct PhotoAction {
    struct Recompress {
        PhotoQuality quality = PhotoQuality::high;
        bool operator==(const Recompress&) const = default;
    };
    struct CompressVideo {
        VideoQuality quality = VideoQuality::hd720;
        bool operator==(const CompressVideo&) const = default;
    };
    struct Delete {
        bool operator==(const Delete&) const = default;
    };
    struct ConvertLiveToStill {
        bool operator==(const ConvertLiveToStill&) const = default;
    };
    std::variant<Recompress, CompressVideo, Delete, ConvertLiveToStill> value = Delete{};

    static PhotoAction recompress(PhotoQuality q) { return {Recompress{q}}; }
    static PhotoAction compressVideo(VideoQuality quality) { return {CompressVideo{quality}}; }
    static PhotoAction deleteAssets() { return {Delete{}}; }
    static PhotoAction convertLiveToStill() { return {ConvertLiveToStill{}}; }
    bool operator==(const PhotoAction&) const = default;
};

struct PhotoAsset {
    std::string localIdentifier;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::int64_t byteSize = 0;
    std::optional<Date> creationDate;
    bool isScreenshot = false;
    bool isFavorite = false;
    bool isLivePhoto = false;
    bool isDepthEffect = false;
    std::optional<double> videoDuration;
    // Where the file lies in the library folder ("2023/IMG_0042.JPG"), with
    // "/" between folders; only a name when the library tells no folder,
    // empty when it tells neither. For the screens, which name assets by
    // their files.
    std::string relativePath{};
    // A Live Photo's video, which leaves the disk with it (a delete frees
    // both, a still frees the video); 0 when none.
    std::int64_t pairedVideoBytes = 0;

    const std::string& id() const { return localIdentifier; }
    // The last component of relativePath.
    std::string fileName() const;
    // The folders of relativePath ("2023" above); empty at the top.
    std::string folder() const;
    bool operator==(const PhotoAsset&) const = default;
};

struct PhotoCluster {
    std::string id;
    std::vector<PhotoAsset> members;
    std::string recommendedKeepID;
    std::int64_t reclaimableBytes = 0;
    bool requiresReview = false;
    std::set<std::string> segmentMemberIDs{};
    // In a cluster for review, the members that are byte-identical copies
    // of another member: selected for deletion all the same.
    std::set<std::string> exactCopyMemberIDs{};
};

struct PhotoCategoryResult {
    PhotoFindingKind kind = PhotoFindingKind::exactDuplicate;
    std::vector<PhotoCluster> clusters{};
    std::vector<PhotoAsset> items{};
    std::vector<VideoAsset> videos{};
    PhotoAction action{};

    std::string_view id() const { return Json::enumText(kind); }
    // What executing the whole category would free: the videos' estimated
    // savings at the first preset, else the clusters' sum, else the items'
    // sum scaled by the action's estimated saving ratio.
    std::int64_t reclaimableBytes() const;
};

inline constexpr Json::EnumName<PhotoFindingKind> kPhotoFindingKindNames[] = {
    {PhotoFindingKind::exactDuplicate, "exactDuplicate"}, {PhotoFindingKind::similar, "similar"},
    {PhotoFindingKind::screenshot, "screenshot"},         {PhotoFindingKind::blurry, "blurry"},
    {PhotoFindingKind::duplicateVideo, "duplicateVideo"}, {PhotoFindingKind::liveSlimmable, "liveSlimmable"},
    {PhotoFindingKind::compressible, "compressible"},     {PhotoFindingKind::slimmableVideo, "slimmableVideo"}};
constexpr std::span<const Json::EnumName<PhotoFindingKind>> enumNames(PhotoFindingKind) {
    return kPhotoFindingKindNames;
}
inline constexpr Json::EnumName<PhotoQuality> kPhotoQualityNames[] = {{PhotoQuality::high, "high"},
                                                                      {PhotoQuality::medium, "medium"}};
constexpr std::span<const Json::EnumName<PhotoQuality>> enumNames(PhotoQuality) { return kPhotoQualityNames; }

// One asset a run left as it was, and why: in our words by their key, and in
// the system's own when it gave any. The key is kept rather than its text so
// that the reason reads in the language shown at the time.
struct PhotoCleanFailure {
    std::string id;
    std::string reasonKey;
    std::string systemReason{};
    // The file's name as the user knows it; filled by whoever listed it.
    std::string name{};
    bool operator==(const PhotoCleanFailure&) const = default;
};

}  // namespace tessary
