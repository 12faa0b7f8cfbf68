/*
 * Predicts how large a video will be after compression and hashes VideoAsset values.
 * estimatedSavedBytes rests on estimatedBytes, which prefers a stored measurement over the bit
 * rate formula. The hash covers the same fields the defaulted equality compares, so equal assets
 * hash alike; a field taken out of that comparison must leave the hash too.
 */
#include "core/media/VideoAsset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "core/media/MediaTime.h"
#include "core/model/ModelEnum.h"

namespace tessary {

VideoQuality preferredVideoQuality(const Settings& settings) {
    const auto stored = settings.string(kVideoQualityPreferenceKey);
    if (stored == "sd540") return VideoQuality::sd540;
    if (stored == "low360") return VideoQuality::low360;
    return VideoQuality::hd720;
}

std::int64_t VideoAsset::estimatedBytes(VideoQuality quality) const {
    if (auto it = estimatedOutputs.find(rawValue(quality)); it != estimatedOutputs.end() && it->second > 0) {
        // A measured output larger than the source is cut to byteSize, which makes the saving 0.
        return std::min(it->second, byteSize);
    }
    // A duration that is not finite or too large for the product to fit in
    // 64 bits gives no estimate rather than an undefined conversion.
    const double estimate = static_cast<double>(targetBitrate(quality)) * duration * 0.125;
    // The factor 0.125 turns bits into bytes: 2,000,000 bit/s over 60 s gives 15,000,000 bytes.
    const std::int64_t bytes = saturatingTruncate(estimate);
    if (bytes > 0) return std::min(bytes, byteSize);
    return std::min<std::int64_t>(byteSize, 0);
}

std::int64_t VideoAsset::estimatedSavedBytes(VideoQuality quality) const {
    const std::int64_t saved = byteSize - estimatedBytes(quality);
    return saved > 0 ? saved : 0;
}

std::string VideoAsset::fileName() const { return std::filesystem::path(relativePath).filename().string(); }

std::string VideoAsset::folder() const { return std::filesystem::path(relativePath).parent_path().string(); }

}  // namespace tessary

std::size_t std::hash<tessary::VideoAsset>::operator()(const tessary::VideoAsset& a) const noexcept {
    std::size_t h = std::hash<std::string>{}(a.localIdentifier);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(a.byteSize));
    mix(std::hash<double>{}(a.duration));
    mix(std::hash<int>{}(a.pixelWidth));
    mix(std::hash<int>{}(a.pixelHeight));
    // The added 1 keeps a date exactly at the epoch apart from no date where integers hash to
    // themselves: 1 against 0.
    mix(a.creationDate ? std::hash<std::int64_t>{}(a.creationDate->time_since_epoch().count()) + 1 : 0);
    // Order-independent over the map's entries.
    std::size_t entries = 0;
    for (const auto& [key, value] : a.estimatedOutputs) {
        entries += std::hash<std::string>{}(key)*31 + std::hash<std::int64_t>{}(value);
    }
    mix(entries);
    mix(std::hash<std::string>{}(a.relativePath));
    return h;
}
