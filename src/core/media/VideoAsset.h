#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/VideoQuality.h"
#include "core/support/Settings.h"

namespace tessary {

// The settings key under which the chosen compression preset's raw value is
// stored.
inline constexpr std::string_view kVideoQualityPreferenceKey = "video.compressQuality";

// The preset the user chose: "sd540" and "low360" select those presets; an
// absent value, "hd720", another text or a value of another kind give hd720.
[[nodiscard]] VideoQuality preferredVideoQuality(const Settings& settings);

// A video of the photo library as the slimming and compression flows see it,
// with the predicted output size per preset. A plain value.
struct VideoAsset {
    std::string localIdentifier;
    std::int64_t byteSize = 0;
    double duration = 0;  // seconds
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::optional<std::chrono::system_clock::time_point> creationDate;
    // Predicted output bytes keyed by a preset's raw value; filled by
    // producers that measured a real conversion.
    std::map<std::string, std::int64_t, std::less<>> estimatedOutputs;
    // Where the file lies in the library folder ("2023/trip.mov"), with "/"
    // between folders; only a name when the library tells no folder.
    std::string relativePath{};

    const std::string& id() const { return localIdentifier; }
    // The last component of relativePath, and the folders before it.
    std::string fileName() const;
    std::string folder() const;

    // The predicted size after compression to `quality`: a stored positive
    // estimate, else bit rate times duration; never more than byteSize and
    // never negative.
    [[nodiscard]] std::int64_t estimatedBytes(VideoQuality quality) const;
    // byteSize minus estimatedBytes, or 0 when that is not positive.
    [[nodiscard]] std::int64_t estimatedSavedBytes(VideoQuality quality) const;

    bool operator==(const VideoAsset&) const = default;
};

}  // namespace tessary

template <>
struct std::hash<tessary::VideoAsset> {
    std::size_t operator()(const tessary::VideoAsset& asset) const noexcept;
};
