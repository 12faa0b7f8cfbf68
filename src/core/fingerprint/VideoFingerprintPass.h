#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/support/Json.h"

namespace tessary {

// The three sampling passes of duplicate-video detection, cheapest first:
// two frames to rule pairs out, eight to compare, sixteen to confirm.
enum class VideoFingerprintPass : std::uint8_t { screening, quick, confirmation };

inline constexpr std::array<Json::EnumName<VideoFingerprintPass>, 3> kVideoFingerprintPassNames{{
    {VideoFingerprintPass::screening, "screening"},
    {VideoFingerprintPass::quick, "quick"},
    {VideoFingerprintPass::confirmation, "confirmation"},
}};
constexpr std::span<const Json::EnumName<VideoFingerprintPass>> enumNames(VideoFingerprintPass) {
    return kVideoFingerprintPassNames;
}

// Sampling positions of a pass as fractions of the duration, in sampling
// order; their count is the pass's frame count. The screening fractions are
// the first and last quick fractions, so a quick pass can reuse them.
[[nodiscard]] const std::vector<double>& fractions(VideoFingerprintPass pass);

}  // namespace tessary
