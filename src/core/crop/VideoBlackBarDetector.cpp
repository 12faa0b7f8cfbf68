/*
 * Finds black bars by sampling frames across a video and checking that their content boxes agree.
 * analyze opens the file and wraps a frame sampler as a FrameAt; analyzeFrames pulls frames
 * through it, measures each on a reduced copy and appends one strict and one sparse entry per
 * sample. consensus judges the two lists separately, chooseSuggestion picks one result, and refine
 * shifts its edges using line totals saved from the full frames. Insets are fractions of the width
 * or height, so what is measured on the reduced copy applies to the full frame as well.
 */
#include "core/crop/VideoBlackBarDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/crop/VideoCropPlan.h"
#include "core/media/MediaAsset.h"
#include "platform/image/ImageCodec.h"
#include "platform/media/VideoFrameSampler.h"

namespace tessary::VideoBlackBarDetector {
namespace {

// Twelve samples have eleven gaps between them, so dividing by 11 puts the first sample at 0 and
// the last exactly at the end of the span.
constexpr int kSpacingDivisor = kSampleCount - 1;
constexpr std::int64_t kTimescale = 60000;
// Inclusive: a value of 24 still counts as black. lineCounts compares it with weighted brightness,
// contentInsetsVariants with the brightest channel.
constexpr int kNearBlack = 24;
// Lines of the reduced copy left uncropped outside the content found. refinePair widens its search
// by the same margin, so the two must change together.
constexpr int kEdgeMargin = 2;
constexpr double kDenseLine = 0.5;
constexpr double kSmallestBar = 0.08;
// Largest difference between opposite bars, as a share of the axis: on 288 lines, 0.025 allows a
// difference of 7 lines.
constexpr double kBarSymmetry = 0.025;
constexpr double kLargestBarTotal = 0.9;
constexpr double kBandCoverage = 0.9;
constexpr double kBarNoise = 0.06;
// Together with the rule in consensus that at least half of the list must be present; both have to
// hold.
constexpr std::size_t kConsensusFrames = 6;
constexpr double kSmallestInset = 0.012;
// How far one side may vary between its smallest and largest value over all samples, so a single
// outlier is enough to rule out that pair of sides.
constexpr double kInsetSpread = 0.02;
constexpr double kOverlayMargin = 0.1;

// The largest frame the edges are refined on.
constexpr int kLargestRefinedFrame = 4096;
// A line of a full frame holds picture when more than one pixel in this
// many is not near black: isolated noise in a bar does not count.
constexpr std::int64_t kLineNoiseDivisor = 500;

using Samples = std::span<const std::optional<VideoCropInsets>>;

// Per row and per column of a frame: the pixels that are not near black,
// and the sum of the brightness.
struct Lines {
    std::vector<std::int64_t> content;
    std::vector<std::int64_t> brightness;
};
struct LineCounts {
    Lines rows;
    Lines columns;
};

// Totals one full frame by line, so that refinePair can test edges later without the image. An
// empty image or a buffer that is too short gives zeroed lines of the right length, and these
// never pass the noise test there.
LineCounts lineCounts(const Image& image) {
    const auto w = static_cast<std::size_t>(std::max(image.width, 0));
    const auto h = static_cast<std::size_t>(std::max(image.height, 0));
    LineCounts out{{std::vector<std::int64_t>(h, 0), std::vector<std::int64_t>(h, 0)},
                   {std::vector<std::int64_t>(w, 0), std::vector<std::int64_t>(w, 0)}};
    if (image.empty() || image.rgb.size() < w * h * 3) return out;
    // Brightness, not the brightest channel: the colour of 4:2:0 pictures
    // is interpolated a pixel or two into the black beside them.
    const std::uint8_t* p = image.rgb.data();
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x, p += 3) {
            // The weights add up to 256, so the shift by 8 keeps the result within 0 to 255.
            // Saturated blue (0, 0, 200) gives 5800 >> 8 = 22 and counts as black here.
            const int luma = (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
            // Brightness is added before the near-black test, so it covers the whole line, while
            // content counts only the pixels that pass.
            out.rows.brightness[y] += luma;
            out.columns.brightness[x] += luma;
            if (luma <= kNearBlack) continue;
            ++out.rows.content[y];
            ++out.columns.content[x];
        }
    }
    return out;
}

// Moves one pair of opposite edges, found on the reduced frames, onto the
// picture's first and last lines in the full frames: searched within the
// uncertainty the reduction and the margin leave, the outermost line any
// frame shows picture on wins, so the crop never cuts into the picture. A
// line counts as picture when it has content beyond isolated noise and at
// least a quarter of the brightness of the line inward of it: the faint colour a
// picture bleeds into the bar beside it does not. An edge without picture
// nearby in any frame stays where it was.
std::pair<double, double> refinePair(double lead, double trail, const std::vector<const Lines*>& frames,
                                     std::int64_t across, double reduction) {
    // All frames must have the same number of lines, because the first one sets n and the others
    // are indexed with it; refine sorts out those that differ.
    if (frames.empty() || frames.front()->content.size() < 2) return {lead, trail};
    const auto n = static_cast<std::int64_t>(frames.front()->content.size());
    // Four reduced lines expressed in full-frame lines, plus two for rounding. With a reduction of
    // 3.75 this is 15 + 2 = 17 lines either way.
    const auto slack = static_cast<std::int64_t>(std::ceil((kEdgeMargin + 2) * reduction)) + 2;
    // Integer division: a line of 1920 pixels gives 3, so it needs at least 4 content pixels.
    // Below 500 pixels it gives 0 and one pixel is enough.
    const std::int64_t noise = across / kLineNoiseDivisor;
    const auto holdsPicture = [&](std::int64_t i, std::int64_t inward) {
        // At the border of the frame the inward neighbour is clamped to the line itself, which
        // makes the brightness comparison always pass there.
        inward = std::clamp<std::int64_t>(inward, 0, n - 1);
        // Both conditions must hold within the same frame; content in one frame and brightness in
        // another do not add up to a picture line.
        return std::ranges::any_of(frames, [&](const Lines* lines) {
            const auto at = static_cast<std::size_t>(i);
            return lines->content[at] > noise &&
                   4 * lines->brightness[at] >= lines->brightness[static_cast<std::size_t>(inward)];
        });
    };
    // A side at 0 was not suggested and is left alone, so this step never introduces a crop of its
    // own.
    if (lead > 0) {
        const auto coarse = static_cast<std::int64_t>(std::llround(lead * static_cast<double>(n)));
        const std::int64_t from = std::clamp<std::int64_t>(coarse - slack, 0, n - 1);
        const std::int64_t to = std::clamp<std::int64_t>(coarse + slack, 0, n - 1);
        for (std::int64_t i = from; i <= to; ++i) {
            if (!holdsPicture(i, i + 1)) continue;
            lead = static_cast<double>(i) / static_cast<double>(n);
            break;
        }
    }
    if (trail > 0) {
        const auto coarseEnd = n - static_cast<std::int64_t>(std::llround(trail * static_cast<double>(n)));
        const std::int64_t from = std::clamp<std::int64_t>(coarseEnd - 1 + slack, 0, n - 1);
        const std::int64_t to = std::clamp<std::int64_t>(coarseEnd - 1 - slack, 0, n - 1);
        for (std::int64_t i = from; i >= to; --i) {
            if (!holdsPicture(i, i - 1)) continue;
            trail = static_cast<double>(n - i - 1) / static_cast<double>(n);
            break;
        }
    }
    return {lead, trail};
}

// The suggestion's edges moved onto the picture of the full frames.
VideoCropInsets refine(VideoCropInsets insets, const std::vector<LineCounts>& frames, double reductionX,
                       double reductionY) {
    // These point into the caller's frames, which therefore have to stay unchanged until both
    // refinePair calls are done.
    std::vector<const Lines*> rows;
    std::vector<const Lines*> columns;
    for (const auto& f : frames) {
        if (f.rows.content.empty() || f.columns.content.empty()) continue;
        // The first usable frame fixes the size. A frame of another size is skipped, since its
        // line numbers would mean different places in the picture.
        if (!rows.empty() && (f.rows.content.size() != rows.front()->content.size() ||
                              f.columns.content.size() != columns.front()->content.size()))
            continue;
        rows.push_back(&f.rows);
        columns.push_back(&f.columns);
    }
    if (rows.empty()) return insets;
    const auto width = static_cast<std::int64_t>(columns.front()->content.size());
    const auto height = static_cast<std::int64_t>(rows.front()->content.size());
    // Left and right are searched over columns, and one column holds as many pixels as the frame
    // is high; top and bottom are the reverse.
    std::tie(insets.left, insets.right) = refinePair(insets.left, insets.right, columns, height, reductionX);
    std::tie(insets.top, insets.bottom) = refinePair(insets.top, insets.bottom, rows, width, reductionY);
    return insets;
}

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
    // No dense line at all, or just one, gives no region to measure bars around.
    if (first < 0 || first >= last) return {0, 0};
    const std::int64_t lead = std::max<std::int64_t>(first - kEdgeMargin, 0);
    // Exclusive start of the trailing bar. The + 1 steps past the last dense line, and min keeps
    // the result inside the axis when content reaches the border.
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
    // The bar may hold a little content, such as a caption. A bar of 34 rows of 512 pixels passes
    // with up to 1044 content pixels, 6 percent of its area.
    if (static_cast<double>(leadPixels) > kBarNoise * static_cast<double>(lead * across)) return {0, 0};
    if (static_cast<double>(trailPixels) > kBarNoise * static_cast<double>(trail * across)) return {0, 0};
    return {a, b};
}

struct Spread {
    // The infinities make the first added value set both ends. With nothing added, narrow() is
    // true and low passes any minimum, so callers have to deal with an empty list themselves.
    double low = INFINITY;
    double high = -INFINITY;
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool narrow() const { return high - low <= kInsetSpread; }
};

// Collects the range of two opposite sides in one pass and skips samples without a region.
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

// Leaves out the symmetry test of stablePair on purpose: low can still fall as samples arrive, so
// lows of 0.18 and 0.15 may yet become 0.17 and 0.15, which is close enough. The tests made here
// can only go from true to false.
bool possible(Samples samples, Side first, Side second) {
    const auto [a, b] = spreads(samples, first, second);
    return a.low >= kSmallestInset && b.low >= kSmallestInset && a.narrow() && b.narrow();
}

std::pair<double, double> stablePair(Samples samples, Side first, Side second) {
    const auto [a, b] = spreads(samples, first, second);
    if (a.low >= kSmallestInset && b.low >= kSmallestInset && std::abs(a.low - b.low) <= kBarSymmetry && a.narrow() &&
        b.narrow()) {
        // The smallest inset of each side is taken, so the crop stays outside the content box of
        // every sample.
        return {a.low, b.low};
    }
    return {0, 0};
}

// The share of the area that is cut, not the sum of the insets. Top and bottom at 0.125 each give
// 1 - 1 * 0.75 = 0.25.
double removedShare(const VideoCropInsets& i) { return 1 - ((1 - i.left) - i.right) * ((1 - i.top) - i.bottom); }

VideoCropError unsupported() { return VideoCropError::of(VideoCropError::Kind::unsupported); }
VideoCropError cancelled() { return VideoCropError::of(VideoCropError::Kind::cancelled); }

}  // namespace

// One pass over the pixels feeds both readings: the outermost content positions give the strict
// box, and the counts per line give the sparse bars. When there is enough content both are set,
// though the sparse one may be all zeros.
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
            // Stricter about black than lineCounts: any single channel above 24 makes the pixel
            // content, so dark saturated colours also stay inside the box.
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
    // At 5 percent content or less, as in a fade or a black frame, or with content in a single row
    // or column, the image says nothing about bars and both readings are none.
    if (total <= w * h / 20 || minX >= maxX || minY >= maxY) return {};
    const auto share = [](std::int64_t lines, std::int64_t of) {
        // Content closer to the border than the margin would give a negative count, which becomes
        // 0.
        return static_cast<double>(std::max<std::int64_t>(lines, 0)) / static_cast<double>(of);
    };
    ContentRegions out;
    // maxX and maxY are inclusive, hence the extra 1. With h = 288, minY = 36 and maxY = 251, top
    // is 36 - 2 = 34 lines and bottom is 288 - 251 - 2 - 1 = 34.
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
    // Samples without a region contradict nothing, so a video that opens in black keeps being
    // sampled.
    if (std::ranges::none_of(samples, [](const auto& s) { return s.has_value(); })) return true;
    // One surviving axis is enough, since consensus settles each pair of sides independently.
    return possible(samples, &VideoCropInsets::left, &VideoCropInsets::right) ||
           possible(samples, &VideoCropInsets::top, &VideoCropInsets::bottom);
}

std::optional<VideoCropInsets> consensus(Samples samples) {
    const auto present =
        static_cast<std::size_t>(std::ranges::count_if(samples, [](const auto& s) { return s.has_value(); }));
    // With the full 12 entries, 6 regions satisfy both tests; entries that are none count only
    // towards the length of the list.
    if (present < kConsensusFrames || 2 * present < samples.size()) return std::nullopt;
    const auto [left, right] = stablePair(samples, &VideoCropInsets::left, &VideoCropInsets::right);
    const auto [top, bottom] = stablePair(samples, &VideoCropInsets::top, &VideoCropInsets::bottom);
    const VideoCropInsets agreed{left, right, top, bottom};
    // Both axes failed to agree, so there is nothing to suggest and the caller gets none rather
    // than zero insets.
    if (!agreed.hasCrop()) return std::nullopt;
    return agreed;
}

Suggestion chooseSuggestion(const std::optional<VideoCropInsets>& strict,
                            const std::optional<VideoCropInsets>& sparse) {
    if (!sparse) return {strict, false};
    if (!strict) return {sparse, true};
    // If the strict crop removes 0.02 and the sparse one 0.25, then 0.25 > 0.12 and the sparse one
    // wins. Against a strict 0.20 it loses, and the strict crop, which cuts no content the samples
    // showed, is kept.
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
    std::vector<LineCounts> fullFrames;
    double reductionX = 1;
    double reductionY = 1;
    int decoded = 0;
    // The last sample lies one frame before the end, where a frame still
    // starts.
    double span = duration - 1.0 / frameRate;
    // Written as a negation so that NaN is caught along with negative spans. A frame rate of 0
    // gives minus infinity and ends here too, which puts every sample at time 0.
    if (!(span >= 0)) span = 0;
    for (int i = 0; i < kSampleCount; ++i) {
        // For 10 seconds at 25 frames per second the span is 9.96, so sample 11 falls on 9.96
        // seconds, or 597600 units of the timescale.
        const double seconds = static_cast<double>(i) * span / kSpacingDivisor;
        const MediaRational time{std::llround(seconds * static_cast<double>(kTimescale)), kTimescale};
        auto image = frameAt ? frameAt(time, stop) : std::nullopt;
        if (image) {
            ++decoded;
            // The bars are found on a reduced copy and their edges then set
            // on the full frame's lines.
            fullFrames.push_back(lineCounts(*image));
            Image reduced = ImageCodec::fit(*image, kLargestSample);
            if (!reduced.empty()) {
                // The ratio of the latest non-empty copy is the one that refine applies to all
                // saved frames.
                reductionX = static_cast<double>(image->width) / reduced.width;
                reductionY = static_cast<double>(image->height) / reduced.height;
            }
            auto regions = contentInsetsVariants(reduced);
            // Has to come after the measurement, because it moves the reduced image away.
            if (!preview && regions.strict) preview = std::move(reduced);
            strictList.push_back(regions.strict);
            sparseList.push_back(regions.sparse);
        } else {
            // A failed frame still takes a place in both lists, so consensus counts it against the
            // required half.
            strictList.push_back(std::nullopt);
            sparseList.push_back(std::nullopt);
        }
        // Reported before the exits below, so a full run ends at 1; a run that stops early ends
        // below that.
        if (onProgress) onProgress(static_cast<double>(i + 1) / kSampleCount);
        // Leaves before the stop check: once the last sample is in, a late stop request no longer
        // discards the result.
        if (i == kSampleCount - 1) break;
        // When both lists have failed, stablePair would return zeros for each axis whatever came
        // next, so reading more frames could not change the outcome.
        if (!canStillReachConsensus(strictList) && !canStillReachConsensus(sparseList)) break;
        if (stop.stop_requested()) return std::unexpected(cancelled());
    }
    // No decodable frame is an error, whereas decoded frames without stable bars are a success
    // with no suggestion.
    if (decoded == 0) return std::unexpected(unsupported());
    auto chosen = chooseSuggestion(consensus(strictList), consensus(sparseList));
    if (chosen.insets) chosen.insets = refine(*chosen.insets, fullFrames, reductionX, reductionY);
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
    const auto found = VideoCropGeometry::track(asset->input(), video);
    if (!found) return std::unexpected(unsupported());
    const VideoCropTrack& track = *found;
    // A track the exporter refuses is never offered a crop: it fails here,
    // with the reason, before any frame is read.
    if (auto refused = VideoCropPlan::refusal(track); refused && refused->refusal) return std::unexpected(*refused);
    // Falls back to the video track's own duration when the container gives none or one that
    // cannot be used; NAN makes a missing value fail the same test as a bad one.
    double duration = asset->input().durationSeconds().value_or(NAN);
    if (!std::isfinite(duration) || duration <= 0) {
        const double own = video.timeRange.duration.seconds();
        duration = own;
    }
    if (!std::isfinite(duration) || duration <= 0) return std::unexpected(unsupported());
    const VideoCropSize displaySize = VideoCropGeometry::displayBounds(track).size();
    if (!VideoCropInsets{}.rect(displaySize)) return std::unexpected(unsupported());

    auto sampler =
        VideoFrameSampler::open(std::move(asset->input()), video.streamIndex,
                                {.maxWidth = kLargestRefinedFrame, .maxHeight = kLargestRefinedFrame, .threads = 2});
    if (!sampler) return std::unexpected(unsupported());
    // Captures the sampler by reference, which holds because analyzeFrames calls it on this thread
    // and returns before the sampler goes out of scope.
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
