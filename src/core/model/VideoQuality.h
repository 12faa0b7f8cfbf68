#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/model/ModelEnum.h"

namespace tessary {

// The video compression presets. Raw value = case name; stored under
// "video.compressQuality".
enum class VideoQuality { hd720, sd540, low360 };

inline constexpr std::array<Json::EnumName<VideoQuality>, 3> kVideoQualityNames{{
    {VideoQuality::hd720, "hd720"},
    {VideoQuality::sd540, "sd540"},
    {VideoQuality::low360, "low360"},
}};
constexpr std::span<const Json::EnumName<VideoQuality>> enumNames(VideoQuality) { return kVideoQualityNames; }

// The localization key of the preset's title ("photo.q720", ...).
std::string_view titleKey(VideoQuality q);
// The short side of the output in pixels (720, 540, 360).
int shortSide(VideoQuality q);
// The target bit rate in bits per second.
std::int64_t targetBitrate(VideoQuality q);

}  // namespace tessary
