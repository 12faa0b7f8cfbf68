#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>

#include "core/crop/VideoCropError.h"
#include "core/crop/VideoCropGeometry.h"
#include "core/crop/VideoCropInsets.h"
#include "platform/image/Image.h"
#include "platform/media/MediaInput.h"

namespace tessary {

// What black-bar detection found in one video.
struct VideoCropAnalysis {
    // The track's shown size: its encoded size turned as the file asks.
    VideoCropSize displaySize;
    double duration = 0;  // seconds
    // The proposed crop; none when no stable bars were found.
    std::optional<VideoCropInsets> suggestion;
    // The first sampled frame with content, upright, at most 512 by 512.
    std::optional<Image> previewFrame;
    // The suggestion ignores thin content inside the bars (a caption, a
    // logo), which the crop then removes.
    bool hasBorderOverlays = false;

    bool operator==(const VideoCropAnalysis&) const = default;
};

// Proposes how much to cut from each edge of a video so that letterbox and
// pillarbox bars disappear. Up to twelve frames spread over the video are
// read two ways: strictly (the box around every pixel that is not near
// black) and sparsely (bars found from lines at least half filled, matched
// on both sides and almost empty, so a thin mark inside a bar is ignored).
// A side is only suggested when the frames agree on it; its edge is then
// moved onto the outermost line of picture the full frames show near it, so
// that the crop keeps no black line and cuts none of the picture. Stateless functions
// that block the calling thread; the stop token is looked at before the
// first frame and after every frame that does not end the sampling.
namespace VideoBlackBarDetector {

using Progress = std::function<void(double)>;
// The frame shown at a time, upright, at its full size (or scaled down to
// fit 4096 by 4096); none when it cannot be decoded. The bars are found on a
// copy at most 512 by 512 and their edges then set on the full frame.
using FrameAt = std::function<std::optional<Image>(MediaRational time, std::stop_token stop)>;

inline constexpr int kSampleCount = 12;
inline constexpr int kLargestSample = 512;

// The file at `path` (absolute). Unsupported without exactly one video
// track, with a duration that is not above 0, a shown size under 32 pixels
// either way, or when no sampled frame decodes. Progress is called once per
// sampled frame with (i + 1) / 12, on the calling thread.
[[nodiscard]] std::expected<VideoCropAnalysis, VideoCropError> analyze(const std::filesystem::path& path,
                                                                       const Progress& onProgress = {},
                                                                       std::stop_token stop = {});

// The sampling and the choice of the suggestion, over any frame source:
// `frameRate` spaces the samples so that the last lies one frame before the
// end.
[[nodiscard]] std::expected<VideoCropAnalysis, VideoCropError> analyzeFrames(const FrameAt& frameAt,
                                                                             VideoCropSize displaySize, double duration,
                                                                             double frameRate,
                                                                             const Progress& onProgress = {},
                                                                             std::stop_token stop = {});

// The content region of one image, both ways; each none when the image has
// too little content.
struct ContentRegions {
    std::optional<VideoCropInsets> strict;
    std::optional<VideoCropInsets> sparse;
};
[[nodiscard]] ContentRegions contentInsetsVariants(const Image& image);
// The strict region, or the sparse one when thin content in the bars is to
// be ignored.
[[nodiscard]] std::optional<VideoCropInsets> contentInsets(const Image& image,
                                                           bool ignoringSparseBorderContent = false);

// Whether more samples could still agree on a pair of opposite bars (adding
// samples only widens the spread, so a false answer is final).
[[nodiscard]] bool canStillReachConsensus(std::span<const std::optional<VideoCropInsets>> samples);
// The insets the samples agree on: at least six regions making at least
// half the list, each side the smallest seen; none without such agreement.
[[nodiscard]] std::optional<VideoCropInsets> consensus(std::span<const std::optional<VideoCropInsets>> samples);

struct Suggestion {
    std::optional<VideoCropInsets> insets;
    bool fromSparse = false;
};
// The strict consensus unless the sparse one removes more than a tenth of
// the picture more (or is the only one).
[[nodiscard]] Suggestion chooseSuggestion(const std::optional<VideoCropInsets>& strict,
                                          const std::optional<VideoCropInsets>& sparse);

}  // namespace VideoBlackBarDetector
}  // namespace tessary
