#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/media/VideoAsset.h"
#include "core/photos/PhotoVideoLibrary.h"

namespace tessary {

// Finds the videos of the photo library worth re-encoding at a smaller size
// and predicts their size at every preset. Reads only; blocks the calling
// thread and handles one video at a time. A stop gives the empty list.
namespace VideoSlimEngine {

inline constexpr std::int64_t largeBytesThreshold = 52'428'800;  // 50 MiB
inline constexpr std::int64_t largePixelThreshold = 720;
inline constexpr std::int64_t minSavingBytes = 20'971'520;  // 20 MiB
inline constexpr double minSavingRatio = 0.15;

// The data rates of a file's first video and first audio track in bits per
// second; 0 for a track that is missing or does not say.
struct TrackRates {
    double video = 0;
    double audio = 0;
};

// Reads the rates of a local file; none when it cannot be opened as media.
using RateProbe = std::function<std::optional<TrackRates>(const std::filesystem::path&)>;

// The size the library gives: the first video or full-size video resource
// with a known size; 0 when none has one.
[[nodiscard]] std::int64_t roughBytes(const PhotoVideoAssetRef& video);
// Short side above 720 pixels, or else at least 50 MiB by roughBytes.
[[nodiscard]] bool isCandidate(const PhotoVideoAssetRef& video);
// The predicted bytes per preset raw value: the video bytes (its own rate
// where that is below the preset's, else the preset's, times the duration,
// over 8, truncated) plus the audio bytes (likewise), never more than
// byteSize. Empty when the duration is not above 0.
[[nodiscard]] std::map<std::string, std::int64_t, std::less<>> estimates(std::int64_t byteSize, double duration,
                                                                         const TrackRates& rates);
// The keep rule, judged at hd720 whatever preset the user chose: a saving of
// at least 20 MiB and at least 15 % of the size.
[[nodiscard]] bool worthSlimming(const VideoAsset& asset);
// Where the video lies in the library folder as the screens name it: the
// library's relative path, else its video resource's file name.
[[nodiscard]] std::string relativePathOf(const PhotoVideoAssetRef& video);
// The slimming entry of one measured candidate; none when it is not worth it
// or its size is not above 0.
[[nodiscard]] std::optional<VideoAsset> assess(const PhotoVideoAssetRef& video, std::int64_t byteSize,
                                               const TrackRates& rates);

// The rates of a file by its container's figures.
[[nodiscard]] std::optional<TrackRates> probeRates(const std::filesystem::path& file);

// The videos worth slimming, largest first (equal sizes newest first).
// Videos whose data is not on this machine are left out.
[[nodiscard]] std::vector<VideoAsset> scanLargeVideos(PhotoVideoLibrary& library, const RateProbe& probe = {},
                                                      std::stop_token stop = {});

}  // namespace VideoSlimEngine
}  // namespace tessary
