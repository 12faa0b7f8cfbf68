/*
 * Picks the library videos that would shrink enough to be worth re-encoding. scanLargeVideos
 * drives the rest: isCandidate sorts out small videos from library data alone, then the file is
 * located, its track rates are read, and assess builds an entry from the predicted sizes. Opening
 * files is the costly part, so it comes after the cheap test. No state is kept between calls.
 */
#include "core/photos/VideoSlimEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media/MediaInput.h"

namespace tessary::VideoSlimEngine {
namespace {

// bits per second x seconds / 8, truncated toward zero. Figures beyond the
// 64-bit range saturate (the caller caps them at the file's size); figures
// that are not numbers count as nothing.
std::int64_t bytesFor(double bitsPerSecond, double seconds) {
    // 8,000,000 bits per second over 10 seconds give 10,000,000 bytes.
    const double bytes = bitsPerSecond * seconds / 8;
    if (std::isnan(bytes) || bytes <= 0) return 0;
    // The limit lies just under 2^63 (about 9.223e18), so the cast below stays in range; casting a
    // larger double would be undefined.
    if (bytes >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bytes);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    // Compares before adding, because signed overflow is undefined. b must not be negative, or the
    // subtraction itself would overflow; bytesFor keeps to that.
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

}  // namespace

std::int64_t roughBytes(const PhotoVideoAssetRef& video) {
    for (const auto& r : video.resources)
        if ((r.type == PhotoResourceType::video || r.type == PhotoResourceType::fullSizeVideo) && r.fileSize)
            return *r.fileSize;
    return 0;
}

bool isCandidate(const PhotoVideoAssetRef& video) {
    // 1920x1080 passes here whatever its size, while 1280x720 is not above the limit and must pass
    // by bytes.
    if (std::min(video.pixelWidth, video.pixelHeight) > largePixelThreshold) return true;
    return roughBytes(video) >= largeBytesThreshold;
}

std::map<std::string, std::int64_t, std::less<>> estimates(std::int64_t byteSize, double duration,
                                                           const TrackRates& rates) {
    std::map<std::string, std::int64_t, std::less<>> out;
    // Written as a negation so that a NaN duration is turned away too.
    if (!(duration > 0)) return out;
    const std::int64_t audioBytes = bytesFor(std::max(rates.audio, 0.0), duration);
    for (const auto& [quality, name] : kVideoQualityNames) {
        const auto target = static_cast<double>(targetBitrate(quality));
        // A video already below the preset's rate keeps its own there.
        const double rate = rates.video > 0 && rates.video < target ? rates.video : target;
        // A track at 4,000,000 bits per second, below the preset's rate, with audio at 128,000
        // over 100 seconds gives 50,000,000 + 1,600,000 = 51,600,000 bytes, or byteSize if that is
        // smaller.
        out.emplace(std::string(name), std::min(saturatingAdd(bytesFor(rate, duration), audioBytes), byteSize));
    }
    return out;
}

bool worthSlimming(const VideoAsset& asset) {
    // Guards the division below.
    if (asset.byteSize <= 0) return false;
    const std::int64_t saving = asset.estimatedSavedBytes(VideoQuality::hd720);
    // Both limits must hold: saving 16 of 100 MiB fails on bytes, and saving 20 of 200 MiB fails
    // on the ratio, at 10 %.
    return saving >= minSavingBytes &&
           static_cast<double>(saving) / static_cast<double>(asset.byteSize) >= minSavingRatio;
}

std::string relativePathOf(const PhotoVideoAssetRef& video) {
    if (video.relativePath) return *video.relativePath;
    for (const auto& r : video.resources)
        if ((r.type == PhotoResourceType::video || r.type == PhotoResourceType::fullSizeVideo) && r.originalFilename)
            return *r.originalFilename;
    return {};
}

std::optional<VideoAsset> assess(const PhotoVideoAssetRef& video, std::int64_t byteSize, const TrackRates& rates) {
    if (byteSize <= 0) return std::nullopt;
    VideoAsset asset;
    asset.localIdentifier = video.localIdentifier;
    asset.byteSize = byteSize;
    asset.duration = video.duration;
    asset.pixelWidth = static_cast<int>(video.pixelWidth);
    asset.pixelHeight = static_cast<int>(video.pixelHeight);
    asset.creationDate = video.creationDate;
    asset.relativePath = relativePathOf(video);
    asset.estimatedOutputs = estimates(byteSize, video.duration, rates);
    // Comes last because the rule judges the finished entry, estimates included.
    if (!worthSlimming(asset)) return std::nullopt;
    return asset;
}

std::optional<TrackRates> probeRates(const std::filesystem::path& file) {
    auto input = MediaInput::open(file);
    if (!input) return std::nullopt;
    TrackRates rates;
    bool video = false, audio = false;
    for (const auto& s : input->streams()) {
        // Cover art is listed as a video stream, so it must not pass for the video track. The
        // first track of each kind counts, even when its rate is 0.
        if (!video && s.kind == MediaKind::video && !s.isAttachedPicture) {
            video = true;
            rates.video = static_cast<double>(s.bitRate);
        } else if (!audio && s.kind == MediaKind::audio) {
            audio = true;
            rates.audio = static_cast<double>(s.bitRate);
        }
    }
    // A video rate left at 0 makes estimates fall back on the preset's rate; an audio rate of 0
    // adds nothing.
    return rates;
}

std::vector<VideoAsset> scanLargeVideos(PhotoVideoLibrary& library, const RateProbe& probe, std::stop_token stop) {
    auto videos = library.fetchVideos();
    // Newest first, so that equal sizes keep that order below; undated last.
    std::stable_sort(videos.begin(), videos.end(), [](const auto& a, const auto& b) {
        if (a.creationDate && b.creationDate) return *a.creationDate > *b.creationDate;
        return a.creationDate.has_value() && !b.creationDate.has_value();
    });
    std::vector<VideoAsset> kept;
    for (const auto& v : videos) {
        // Checked once per video, so a stop waits for the file in hand; the entries kept so far
        // are dropped.
        if (stop.stop_requested()) return {};
        if (!isCandidate(v)) continue;
        const auto file = library.videoFile(v.localIdentifier);
        if (!file) continue;
        std::int64_t size = file->snapshot.size;
        // The measured size wins; the library's figure only fills in when there is none.
        if (size <= 0) size = roughBytes(v);
        // A file the media layer cannot read has no tracks, so no rates.
        const TrackRates rates = (probe ? probe(file->path) : probeRates(file->path)).value_or(TrackRates{});
        if (auto asset = assess(v, size, rates)) kept.push_back(std::move(*asset));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const VideoAsset& a, const VideoAsset& b) { return a.byteSize > b.byteSize; });
    return kept;
}

}  // namespace tessary::VideoSlimEngine
