#include "core/crop/VideoBlackBarDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/media/MediaAsset.h"
#include "platform/media/VideoFrameSampler.h"

namespace tessary::VideoBlackBarDetector {
namespace {

constexpr int kSpacingDivisor = kSampleCount - 1;
constexpr std::int64_t kTimescale = 60000;
constexpr int kNearBlack = 24;
constexpr int kEdgeMargin = 2;
constexpr double kDenseLine = 0.5;
constexpr double kSmallestBar = 0.08;
constexpr double kBarSymmetry = 0.025;
constexpr double kLargestBarTotal = 0.9;
constexpr double kBandCoverage = 0.9;
constexpr double kBarNoise = 0.06;
constexpr std::size_t kConsensusFrames = 6;
constexpr double kSmallestInset = 0.012;
constexpr double kInsetSpread = 0.02;
constexpr double kOverlayMargin = 0.1;

using Samples = std::span<const std::optional<VideoCropInsets>>;

// The leading and trailing bars along one axis: `counts` holds the content
// pixels of each line, `across` the pixels of one line.
std::pair<double, double> barPair(const std::vector<std::int64_t>& counts, std::int64_t across) {
    const auto n = static_cast<std::int64_t>(counts.size());
    if (n == 0 || across <= 0) return {0, 0};
    const auto dense = [&](std::int64_t i) {
        return static_cast<double>(counts[static_cast<std::size_t>(i)]) / static_cast<double>(across) >= kDenseLine;
    };
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t denseLines = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        if (!dense(i)) continue;
        if (first < 0) first = i;
        last = i;
        ++denseLines;
    }
    if (first < 0 || first >= last) return {0, 0};
    const std::int64_t lead = std::max<std::int64_t>(first - kEdgeMargin, 0);
    const std::int64_t trailStart = std::min(last + kEdgeMargin + 1, n);
    const std::int64_t trail = n - trailStart;
    const double a = static_cast<double>(lead) / static_cast<double>(n);
    const double b = static_cast<double>(trail) / static_cast<double>(n);
    if (a < kSmallestBar || b < kSmallestBar || std::abs(a - b) > kBarSymmetry || !(a + b < kLargestBarTotal)) {
        return {0, 0};
    }
    // Every dense line lies between first and last.
    if (static_cast<double>(denseLines) < kBandCoverage * static_cast<double>(last - first + 1)) return {0, 0};
    std::int64_t leadPixels = 0;
    for (std::int64_t i = 0; i < lead; ++i) leadPixels += counts[static_cast<std::size_t>(i)];
    std::int64_t trailPixels = 0;
    for (std::int64_t i = trailStart; i < n; ++i) trailPixels += counts[static_cast<std::size_t>(i)];
    if (static_cast<double>(leadPixels) > kBarNoise * static_cast<double>(lead * across)) return {0, 0};
    if (static_cast<double>(trailPixels) > kBarNoise * static_cast<double>(trail * across)) return {0, 0};
    return {a, b};
}

struct Spread {
    double low = INFINITY;
    double high = -INFINITY;
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool narrow() const { return high - low <= kInsetSpread; }
};

template <class Side>
std::pair<Spread, Spread> spreads(Samples samples, Side first, Side second) {
    std::pair<Spread, Spread> out;
    for (const auto& s : samples) {
        if (!s) continue;
        out.first.add((*s).*first);
        out.second.add((*s).*second);
    }
    return out;
}

using Side = double VideoCropInsets::*;

bool possible(Samples samples, Side first, Side second) {
    const auto [a, b] = spreads(samples, first, second);
    return a.low >= kSmallestInset && b.low >= kSmallestInset && a.narrow() && b.narrow();
}

std::pair<double, double> stablePair(Samples samples, Side first, Side second) {
    const auto [a, b] = spreads(samples, first, second);
    if (a.low >= kSmallestInset && b.low >= kSmallestInset && std::abs(a.low - b.low) <= kBarSymmetry && a.narrow() &&
        b.narrow()) {
        return {a.low, b.low};
    }
    return {0, 0};
}

double removedShare(const VideoCropInsets& i) { return 1 - ((1 - i.left) - i.right) * ((1 - i.top) - i.bottom); }

VideoCropError unsupported() { return VideoCropError::of(VideoCropError::Kind::unsupported); }
VideoCropError cancelled() { return VideoCropError::of(VideoCropError::Kind::cancelled); }

}  // namespace

ContentRegions contentInsetsVariants(const Image& image) {
    const std::int64_t w = image.width;
    const std::int64_t h = image.height;
    if (image.empty() || image.rgb.size() < static_cast<std::size_t>(w * h * 3)) return {};
    std::vector<std::int64_t> columns(static_cast<std::size_t>(w), 0);
    std::vector<std::int64_t> rows(static_cast<std::size_t>(h), 0);
    std::int64_t total = 0;
    std::int64_t minX = w;
    std::int64_t maxX = -1;
    std::int64_t minY = h;
    std::int64_t maxY = -1;
    const std::uint8_t* p = image.rgb.data();
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x, p += 3) {
            if (std::max({p[0], p[1], p[2]}) <= kNearBlack) continue;
            ++total;
            ++columns[static_cast<std::size_t>(x)];
            ++rows[static_cast<std::size_t>(y)];
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (total <= w * h / 20 || minX >= maxX || minY >= maxY) return {};
    const auto share = [](std::int64_t lines, std::int64_t of) {
        return static_cast<double>(std::max<std::int64_t>(lines, 0)) / static_cast<double>(of);
    };
    ContentRegions out;
    out.strict = VideoCropInsets{share(minX - kEdgeMargin, w), share(w - maxX - kEdgeMargin - 1, w),
                                 share(minY - kEdgeMargin, h), share(h - maxY - kEdgeMargin - 1, h)};
    const auto [left, right] = barPair(columns, h);
    const auto [top, bottom] = barPair(rows, w);
    out.sparse = VideoCropInsets{left, right, top, bottom};
    return out;
}

std::optional<VideoCropInsets> contentInsets(const Image& image, bool ignoringSparseBorderContent) {
    auto regions = contentInsetsVariants(image);
    return ignoringSparseBorderContent ? regions.sparse : regions.strict;
}

bool canStillReachConsensus(Samples samples) {
    if (std::ranges::none_of(samples, [](const auto& s) { return s.has_value(); })) return true;
    return possible(samples, &VideoCropInsets::left, &VideoCropInsets::right) ||
           possible(samples, &VideoCropInsets::top, &VideoCropInsets::bottom);
}

std::optional<VideoCropInsets> consensus(Samples samples) {
    const auto present =
        static_cast<std::size_t>(std::ranges::count_if(samples, [](const auto& s) { return s.has_value(); }));
    if (present < kConsensusFrames || 2 * present < samples.size()) return std::nullopt;
    const auto [left, right] = stablePair(samples, &VideoCropInsets::left, &VideoCropInsets::right);
    const auto [top, bottom] = stablePair(samples, &VideoCropInsets::top, &VideoCropInsets::bottom);
    const VideoCropInsets agreed{left, right, top, bottom};
    if (!agreed.hasCrop()) return std::nullopt;
    return agreed;
}

Suggestion chooseSuggestion(const std::optional<VideoCropInsets>& strict,
                            const std::optional<VideoCropInsets>& sparse) {
    if (!sparse) return {strict, false};
    if (!strict) return {sparse, true};
    if (removedShare(*sparse) > kOverlayMargin + removedShare(*strict)) return {sparse, true};
    return {strict, false};
}

std::expected<VideoCropAnalysis, VideoCropError> analyzeFrames(const FrameAt& frameAt, VideoCropSize displaySize,
                                                               double duration, double frameRate,
                                                               const Progress& onProgress, std::stop_token stop) {
    if (stop.stop_requested()) return std::unexpected(cancelled());
    std::vector<std::optional<VideoCropInsets>> strictList;
    std::vector<std::optional<VideoCropInsets>> sparseList;
    std::optional<Image> preview;
    int decoded = 0;
    // The last sample lies one frame before the end, where a frame still
    // starts.
    double span = duration - 1.0 / frameRate;
    if (!(span >= 0)) span = 0;
    for (int i = 0; i < kSampleCount; ++i) {
        const double seconds = static_cast<double>(i) * span / kSpacingDivisor;
        const MediaRational time{std::llround(seconds * static_cast<double>(kTimescale)), kTimescale};
        auto image = frameAt ? frameAt(time, stop) : std::nullopt;
        if (image) {
            ++decoded;
            auto regions = contentInsetsVariants(*image);
            if (!preview && regions.strict) preview = std::move(*image);
            strictList.push_back(regions.strict);
            sparseList.push_back(regions.sparse);
        } else {
            strictList.push_back(std::nullopt);
            sparseList.push_back(std::nullopt);
        }
        if (onProgress) onProgress(static_cast<double>(i + 1) / kSampleCount);
        if (i == kSampleCount - 1) break;
        if (!canStillReachConsensus(strictList) && !canStillReachConsensus(sparseList)) break;
        if (stop.stop_requested()) return std::unexpected(cancelled());
    }
    if (decoded == 0) return std::unexpected(unsupported());
    const auto chosen = chooseSuggestion(consensus(strictList), consensus(sparseList));
    VideoCropAnalysis out;
    out.displaySize = displaySize;
    out.duration = duration;
    out.suggestion = chosen.insets;
    out.previewFrame = std::move(preview);
    out.hasBorderOverlays = chosen.insets.has_value() && chosen.fromSparse;
    return out;
}

std::expected<VideoCropAnalysis, VideoCropError> analyze(const std::filesystem::path& path, const Progress& onProgress,
                                                         std::stop_token stop) {
    auto asset = MediaAsset::open(path);
    if (!asset || asset->videoTracks().size() != 1) return std::unexpected(unsupported());
    const VideoTrack& video = asset->videoTracks().front();
    const auto& streams = asset->input().streams();
    if (video.streamIndex < 0 || static_cast<std::size_t>(video.streamIndex) >= streams.size()) {
        return std::unexpected(unsupported());
    }
    const VideoCropTrack track = VideoCropGeometry::track(video, streams[static_cast<std::size_t>(video.streamIndex)]);
    double duration = asset->input().durationSeconds().value_or(NAN);
    if (!std::isfinite(duration) || duration <= 0) {
        const double own = video.timeRange.duration.seconds();
        duration = own;
    }
    if (!std::isfinite(duration) || duration <= 0) return std::unexpected(unsupported());
    const VideoCropSize displaySize = VideoCropGeometry::displayBounds(track).size();
    if (!VideoCropInsets{}.rect(displaySize)) return std::unexpected(unsupported());

    auto sampler = VideoFrameSampler::open(std::move(asset->input()), video.streamIndex,
                                           {.maxWidth = kLargestSample, .maxHeight = kLargestSample, .threads = 2});
    if (!sampler) return std::unexpected(unsupported());
    const FrameAt frameAt = [&sampler](MediaRational time, std::stop_token frameStop) -> std::optional<Image> {
        const MediaRational times[] = {time};
        auto frames = sampler->sample(times, VideoFrameSampler::Tolerance::exact, std::move(frameStop));
        if (frames.empty() || !frames.front()) return std::nullopt;
        return std::move(frames.front()->image);
    };
    return analyzeFrames(frameAt, displaySize, duration, VideoCropGeometry::frameRate(track), onProgress,
                         std::move(stop));
}

}  // namespace tessary::VideoBlackBarDetector
