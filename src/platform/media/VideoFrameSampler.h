#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "platform/Error.h"
#include "platform/image/Image.h"
#include "platform/media/MediaInput.h"

namespace tessary {

// One picture taken from a video: when it is shown (seconds from the start
// of the video) and the picture, upright and scaled down to fit the
// sampler's bounds.
struct SampledFrame {
    double seconds = 0;
    Image image;
};

// Decodes single pictures of one video stream at requested times, for the
// fingerprinting of duplicate-video detection. Requests are served in time
// order whatever order they come in, and the decoder's position carries
// over from one request to the next, so a batch (or a run of single
// requests at rising times) walks the file forward once and seeks only
// where a later keyframe is closer than the decoder's position: with
// keyframes far apart the whole stream is read through once instead of a
// group of pictures decoded again for every sample. Times count from the
// start of the video: raw presentation times for MP4 and QuickTime (an
// empty edit keeps its gap), times from the stream's start elsewhere (a
// transport stream's clock starts anywhere).
//
// Every sampler has a budget: a few times the packets its stream holds and a
// time that grows with them. Once it is spent, or once the stream was read
// to its end without showing a picture (a stream without keyframes), every
// request gives nothing at once.
//
// One thread at a time; moves only. A batch stops between frames when the
// token asks and then gives no frame for the requests not yet served.
class VideoFrameSampler {
public:
    enum class Tolerance : std::uint8_t {
        exact,     // the picture shown at the time: the last frame at or before it
        keyframe,  // the keyframe at or before the time; decodes that frame alone
    };

    // (requests served, requests in the batch), after each request.
    using Progress = std::function<void(std::size_t served, std::size_t total)>;

    struct Options {
        // Pictures larger than this are scaled down to fit, keeping their
        // aspect ratio (after the rotation is applied); smaller ones keep
        // their size.
        int maxWidth = 256;
        int maxHeight = 256;
        // Decoder threads. Several samplers run side by side in a scan, so
        // the caller decides; never more than CpuBudget's cores.
        int threads = 1;
        // How long the sampler may work, summed over its requests; 0 gives
        // 20 s plus a hundredth of a second per picture of the stream.
        double timeLimitSeconds = 0;
    };

    // Opens video stream `streamIndex` of `path` (absolute), or of a file
    // already opened (which the sampler then owns).
    [[nodiscard]] static std::expected<VideoFrameSampler, Error> open(const std::filesystem::path& path,
                                                                      int streamIndex, Options options);
    [[nodiscard]] static std::expected<VideoFrameSampler, Error> open(MediaInput input, int streamIndex,
                                                                      Options options);

    VideoFrameSampler(VideoFrameSampler&&) noexcept;
    VideoFrameSampler& operator=(VideoFrameSampler&&) noexcept;
    ~VideoFrameSampler();

    // One entry per requested time (num / den seconds), in request order;
    // none where no frame could be decoded. A time before the first frame
    // gives the first frame, one after the last frame the last frame.
    [[nodiscard]] std::vector<std::optional<SampledFrame>> sample(std::span<const MediaRational> times,
                                                                  Tolerance tolerance, std::stop_token stop = {},
                                                                  const Progress& onProgress = {});

    // The widest gap between the stream's keyframes in seconds (the stretch
    // after the last counts), from the container's index or, without one,
    // from the packets of the stream's first twelve seconds; infinite with
    // one keyframe or none. Call before the first request.
    [[nodiscard]] double keyframeGapSeconds();

    // How long the stream shows pictures, from its first: its own length
    // where the container gives one that agrees with the file's (within 5 %
    // or 1 s), else the end of its last packet where the file gives only its
    // longest stream's (Matroska; read before the first request), else the
    // file's. None when nothing is known.
    [[nodiscard]] std::optional<double> shownSeconds();
    // The time one picture is shown, from the stream's frame rate (1/30 s
    // where it gives none).
    [[nodiscard]] double frameSeconds() const;

    // The presentation times of the stream's keyframes, in decode order, as
    // the container flags its samples (nothing is decoded). None when the
    // file cannot be read or the token asked to stop.
    [[nodiscard]] static std::optional<std::vector<MediaRational>> keyframeTimes(const std::filesystem::path& path,
                                                                                 int streamIndex,
                                                                                 std::stop_token stop = {});

    // Pictures given to the decoder by every sampler of the process so far
    // (shown or not): how the tools and benchmarks tell a cached rescan
    // from one that decodes, and how tests bound a sampler's work.
    [[nodiscard]] static std::uint64_t decodedFrameCount();

private:
    struct State;
    explicit VideoFrameSampler(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessary
