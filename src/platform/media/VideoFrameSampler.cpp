#include "platform/media/VideoFrameSampler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/media/FrameTime.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/MediaPacket.h"

namespace tessary {
namespace {

constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
// Without an index, a target this many seconds beyond the last decoded
// frame is reached by seeking rather than by decoding everything between.
constexpr double kSeekAheadSeconds = 3.0;
// Packets read after a seek while looking for the keyframe to decode.
constexpr int kKeyframeSearchLimit = 4096;
// After a seek, at most this many packets before the first keyframe are
// passed over.
constexpr int kPacketsBeforeKeyframe = 300;

std::atomic<std::uint64_t> decodedFrames{0};

// MP4 and QuickTime times are the movie's own (an empty edit keeps its gap,
// the demuxer has applied the edit list); other containers count from the
// stream's first time stamp, which for a transport stream can be anything.
std::int64_t originOf(const MediaInput& input, const AVStream* st) {
    if (input.formatName().starts_with("mov")) return 0;
    return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
}

bool holds(const AVFrame* f) { return f->buf[0] != nullptr; }

int swsColorspace(AVColorSpace space) {
    switch (space) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            // Untagged video is taken as BT.601 whatever its size, so that a
            // re-encode at another size compares with its source.
            return SWS_CS_DEFAULT;
    }
}

bool isFullRange(const AVFrame* f) {
    if (f->color_range == AVCOL_RANGE_JPEG) return true;
    switch (f->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

// Turns a picture clockwise by a quarter-turn multiple.
Image rotated(Image in, int degrees) {
    if (degrees != 90 && degrees != 180 && degrees != 270) return in;
    const int w = in.width;
    const int h = in.height;
    Image out;
    out.width = degrees == 180 ? w : h;
    out.height = degrees == 180 ? h : w;
    out.rgb.resize(in.rgb.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int ox = 0;
            int oy = 0;
            if (degrees == 90) {
                ox = h - 1 - y;
                oy = x;
            } else if (degrees == 180) {
                ox = w - 1 - x;
                oy = h - 1 - y;
            } else {
                ox = y;
                oy = w - 1 - x;
            }
            const auto from =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3;
            const auto to =
                (static_cast<std::size_t>(oy) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(ox)) * 3;
            std::copy_n(in.rgb.data() + from, 3, out.rgb.data() + to);
        }
    }
    return out;
}

}  // namespace

struct VideoFrameSampler::State {
    MediaInput input;
    Options options;
    int stream = 0;
    AVStream* st = nullptr;
    AVCodecContext* ctx = nullptr;
    AVFrame* work = av_frame_alloc();
    AVFrame* current = av_frame_alloc();  // the last decoded frame at or before the last target
    AVFrame* ahead = av_frame_alloc();    // the first decoded frame after it
    SwsContext* sws = nullptr;
    MediaPacket packet;
    int rotation = 0;
    std::int64_t origin = 0;
    bool inputEnded = false;
    std::int64_t lastDts = kNoTime;   // of the last packet given to the decoder
    std::int64_t runStart = kNoTime;  // of the first packet given since the last seek
    // After a seek the decoder starts at a keyframe: a transport stream's
    // seek lands anywhere, and a decoder fed from the middle of a group of
    // pictures shows nothing until the next keyframe.
    int untilKeyframe = 0;
    std::int64_t lastDecoded = kNoTime;

    explicit State(MediaInput in) : input(std::move(in)) {}
    ~State() {
        sws_freeContext(sws);
        av_frame_free(&work);
        av_frame_free(&current);
        av_frame_free(&ahead);
        avcodec_free_context(&ctx);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::int64_t toStreamTime(const MediaRational& t) const {
        if (t.num <= 0 || t.den <= 0) return origin;
        const AVRational tb = st->time_base;
        if (t.den > std::numeric_limits<std::int32_t>::max() || tb.num <= 0 || tb.den <= 0) {
            return origin + static_cast<std::int64_t>(std::floor(t.value() / av_q2d(tb)));
        }
        // Floor, so that a frame at or before the time compares as such.
        return origin + av_rescale_rnd(t.num, tb.den, t.den * tb.num, AV_ROUND_DOWN);
    }

    // The stream's first time stamp, where a seek finds its first keyframe.
    std::int64_t startTime() const { return st->start_time != AV_NOPTS_VALUE ? st->start_time : origin; }

    // One rounding only, so that a frame at 7680 / 15360 s reads 0.5 exactly.
    double seconds(std::int64_t streamTime) const {
        return static_cast<double>(streamTime - origin) * st->time_base.num / st->time_base.den;
    }

    void resetDecoder() {
        avcodec_flush_buffers(ctx);
        av_frame_unref(work);
        av_frame_unref(current);
        av_frame_unref(ahead);
        inputEnded = false;
        lastDts = kNoTime;
        runStart = kNoTime;
        lastDecoded = kNoTime;
    }

    bool seekTo(std::int64_t streamTime) {
        resetDecoder();
        untilKeyframe = kPacketsBeforeKeyframe;
        return input.seekToKeyframe(stream, streamTime);
    }

    // Gives the next packet of the stream to the decoder; false at the end
    // of the input (the decoder is then told to drain).
    bool feed() {
        for (;;) {
            if (input.readPacket(packet) != MediaInput::ReadResult::packet) {
                avcodec_send_packet(ctx, nullptr);
                inputEnded = true;
                return false;
            }
            if (packet.streamIndex() != stream) continue;
            if (untilKeyframe > 0 && !packet.isKeyframe()) {
                --untilKeyframe;
                continue;
            }
            untilKeyframe = 0;
            const auto dts = packet.dts() ? packet.dts() : packet.pts();
            if (dts) {
                lastDts = *dts;
                if (runStart == kNoTime) runStart = *dts;
            }
            // A damaged packet is skipped; the decoder conceals what it can.
            const int rc = avcodec_send_packet(ctx, packet.raw());
            if (rc == 0 || rc == AVERROR(EAGAIN)) return true;
        }
    }

    // The next decoded frame with a time stamp into `work`.
    bool decodeNext(const std::stop_token& stop) {
        for (;;) {
            av_frame_unref(work);
            const int rc = avcodec_receive_frame(ctx, work);
            if (rc == 0) {
                decodedFrames.fetch_add(1, std::memory_order_relaxed);
                if (frameTime(work) == AV_NOPTS_VALUE) continue;
                lastDecoded = frameTime(work);
                return true;
            }
            if (rc == AVERROR_EOF || inputEnded || stop.stop_requested()) return false;
            feed();
        }
    }

    bool shouldSeekForward(std::int64_t target) const {
        if (avformat_index_get_entries_count(st) > 0) {
            const int i = av_index_search_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
            if (i < 0) return false;
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            return e != nullptr && (lastDts == kNoTime || e->timestamp > lastDts);
        }
        if (lastDecoded == kNoTime) return true;
        return static_cast<double>(target - lastDecoded) * av_q2d(st->time_base) > kSeekAheadSeconds;
    }

    // The frame shown at `target`: decodes forward from the position the
    // previous request left, seeking only where that is cheaper. Whatever
    // the container, the frame is the one shown at the time, decoded forward
    // from the keyframe before it: a seek in a file without an index (a
    // transport stream) lands near the time and its run starts at the next
    // keyframe, which in a long group of pictures is seconds later than the
    // one the copy in another container shows.
    const AVFrame* exactAt(std::int64_t target, bool firstOfBatch, const std::stop_token& stop) {
        if (holds(ahead) && frameTime(ahead) <= target) {
            av_frame_unref(current);
            av_frame_move_ref(current, ahead);
        }
        const bool behind = holds(current) && frameTime(current) > target;
        if (firstOfBatch || behind || (!holds(ahead) && shouldSeekForward(target))) seekTo(target);
        std::int64_t back = std::max<std::int64_t>(1, std::llround(1.0 / av_q2d(st->time_base)));
        bool fromStart = false;
        for (;;) {
            while (!holds(ahead) && decodeNext(stop)) {
                if (frameTime(work) <= target) {
                    av_frame_unref(current);
                    av_frame_move_ref(current, work);
                } else {
                    av_frame_move_ref(ahead, work);
                }
            }
            if (stop.stop_requested()) return nullptr;
            if (holds(current)) return current;
            // Only a frame after the target (the keyframe the seek found is
            // shown later than the target, or the seek landed past the
            // keyframe before it), or no frame at all (the seek landed past
            // the last keyframe): step back, a second and then twice as far
            // each time, until a run starts at or before the target. A run
            // from the stream's start that still begins later shows its
            // first frame.
            if (fromStart) return holds(ahead) ? ahead : nullptr;
            const std::int64_t from = runStart == kNoTime ? target : std::min(target, runStart - 1);
            const std::int64_t start = startTime();
            fromStart = from <= start || from - start <= back;
            if (!seekTo(fromStart ? start : from - back)) return nullptr;
            back *= 2;
        }
    }

    // The keyframe at or before `target`, decoded alone. A seek that lands
    // past it (in a file without an index) steps back as exactAt() does.
    const AVFrame* keyframeAt(std::int64_t target, const std::stop_token& stop) {
        std::int64_t back = std::max<std::int64_t>(1, std::llround(1.0 / av_q2d(st->time_base)));
        bool fromStart = false;
        std::int64_t at = target;
        for (;;) {
            if (!seekTo(at)) return nullptr;
            const MediaPacket* key = firstKeyframe(stop);
            if (key == nullptr) {
                if (fromStart || stop.stop_requested()) return nullptr;
            } else {
                const auto shown = key->pts() ? key->pts() : key->dts();
                if (fromStart || !shown || *shown <= target) return decodeAlone();
            }
            const std::int64_t start = startTime();
            fromStart = target <= start || target - start <= back;
            at = fromStart ? start : target - back;
            back *= 2;
        }
    }

    // The first keyframe packet of the stream after a seek, in `packet`.
    const MediaPacket* firstKeyframe(const std::stop_token& stop) {
        for (int read = 0; read < kKeyframeSearchLimit && !stop.stop_requested(); ++read) {
            if (input.readPacket(packet) != MediaInput::ReadResult::packet) return nullptr;
            if (packet.streamIndex() == stream && packet.isKeyframe()) return &packet;
        }
        return nullptr;
    }

    // The picture of the keyframe in `packet`, decoded alone.
    const AVFrame* decodeAlone() {
        if (avcodec_send_packet(ctx, packet.raw()) < 0) return nullptr;
        avcodec_send_packet(ctx, nullptr);
        inputEnded = true;
        while (avcodec_receive_frame(ctx, work) == 0) {
            decodedFrames.fetch_add(1, std::memory_order_relaxed);
            if (frameTime(work) != AV_NOPTS_VALUE) return work;
            av_frame_unref(work);
        }
        return nullptr;
    }

    std::optional<SampledFrame> picture(const AVFrame* f) {
        const int w = f->width;
        const int h = f->height;
        if (w <= 0 || h <= 0 || w > MediaLimits::maxDimension || h > MediaLimits::maxDimension) return std::nullopt;
        const bool turned = rotation == 90 || rotation == 270;
        const int shownW = turned ? h : w;
        const int shownH = turned ? w : h;
        const double scale = std::min(
            {1.0, static_cast<double>(options.maxWidth) / shownW, static_cast<double>(options.maxHeight) / shownH});
        const int outW = std::max(1, static_cast<int>(std::lround(shownW * scale)));
        const int outH = std::max(1, static_cast<int>(std::lround(shownH * scale)));
        const int scaledW = turned ? outH : outW;
        const int scaledH = turned ? outW : outH;
        // Bit-exact scaling: fingerprints made on one machine are compared
        // with fingerprints cached on another.
        sws = sws_getCachedContext(sws, w, h, static_cast<AVPixelFormat>(f->format), scaledW, scaledH, AV_PIX_FMT_RGB24,
                                   SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                   nullptr);
        if (sws == nullptr) return std::nullopt;
        sws_setColorspaceDetails(sws, sws_getCoefficients(swsColorspace(f->colorspace)), isFullRange(f) ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        Image image;
        image.width = scaledW;
        image.height = scaledH;
        image.rgb.resize(static_cast<std::size_t>(scaledW) * static_cast<std::size_t>(scaledH) * 3);
        std::uint8_t* dst[4] = {image.rgb.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {scaledW * 3, 0, 0, 0};
        if (sws_scale(sws, f->data, f->linesize, 0, h, dst, dstStride) <= 0) return std::nullopt;
        return SampledFrame{seconds(frameTime(f)), rotated(std::move(image), rotation)};
    }
};

VideoFrameSampler::VideoFrameSampler(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoFrameSampler::VideoFrameSampler(VideoFrameSampler&&) noexcept = default;
VideoFrameSampler& VideoFrameSampler::operator=(VideoFrameSampler&&) noexcept = default;
VideoFrameSampler::~VideoFrameSampler() = default;

std::expected<VideoFrameSampler, Error> VideoFrameSampler::open(const std::filesystem::path& path, int streamIndex,
                                                                Options options) {
    auto input = MediaInput::open(path);
    if (!input) return std::unexpected(input.error());
    return open(std::move(*input), streamIndex, options);
}

std::expected<VideoFrameSampler, Error> VideoFrameSampler::open(MediaInput in, int streamIndex, Options options) {
    const std::filesystem::path path = in.path();
    auto input = std::optional<MediaInput>(std::move(in));
    auto* st = static_cast<AVStream*>(input->rawStream(streamIndex));
    if (st == nullptr || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        return std::unexpected(Error::fromErrno(EINVAL, "not a video stream", path.string()));
    }
    if (input->streams()[static_cast<std::size_t>(streamIndex)].oversized) {
        return std::unexpected(Error::fromErrno(EFBIG, "video stream beyond limits", path.string()));
    }
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) return std::unexpected(Error::other("no video decoder", path.string()));
    const int rotation = input->streams()[static_cast<std::size_t>(streamIndex)].rotationDegrees;
    auto state = std::make_unique<State>(std::move(*input));
    state->options = options;
    state->stream = streamIndex;
    state->st = st;
    state->rotation = rotation;
    state->origin = originOf(state->input, st);
    state->input.selectStreams({streamIndex});
    state->ctx = avcodec_alloc_context3(codec);
    if (state->ctx == nullptr || state->work == nullptr || state->current == nullptr || state->ahead == nullptr) {
        return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path.string()));
    }
    int rc = avcodec_parameters_to_context(state->ctx, st->codecpar);
    if (rc >= 0) {
        state->ctx->thread_count = std::max(1, options.threads);
        state->ctx->pkt_timebase = st->time_base;
        state->ctx->max_pixels = MediaLimits::maxPixels;
        rc = avcodec_open2(state->ctx, codec, nullptr);
    }
    if (rc < 0) return std::unexpected(Error::other("cannot open video decoder: " + mediaErrorText(rc), path.string()));
    return VideoFrameSampler(std::move(state));
}

std::vector<std::optional<SampledFrame>> VideoFrameSampler::sample(std::span<const MediaRational> times,
                                                                   Tolerance tolerance, std::stop_token stop) {
    std::vector<std::optional<SampledFrame>> out(times.size());
    std::vector<std::int64_t> targets;
    targets.reserve(times.size());
    for (const auto& t : times) targets.push_back(state_->toStreamTime(t));
    std::vector<std::size_t> order(times.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return targets[a] < targets[b]; });

    // Several requests served by one frame share its picture.
    std::int64_t convertedTime = kNoTime;
    std::optional<SampledFrame> converted;
    bool first = true;
    for (const std::size_t i : order) {
        if (stop.stop_requested()) break;
        const AVFrame* f = tolerance == Tolerance::exact ? state_->exactAt(targets[i], first, stop)
                                                         : state_->keyframeAt(targets[i], stop);
        first = false;
        if (f == nullptr) continue;
        if (frameTime(f) != convertedTime || !converted) {
            converted = state_->picture(f);
            convertedTime = frameTime(f);
        }
        out[i] = converted;
    }
    if (tolerance == Tolerance::keyframe) state_->resetDecoder();
    if (stop.stop_requested()) return std::vector<std::optional<SampledFrame>>(times.size());
    return out;
}

std::uint64_t VideoFrameSampler::decodedFrameCount() { return decodedFrames.load(std::memory_order_relaxed); }

std::optional<std::vector<MediaRational>> VideoFrameSampler::keyframeTimes(const std::filesystem::path& path,
                                                                           int streamIndex, std::stop_token stop) {
    // As stored: no parser re-flags the samples.
    auto input = MediaInput::open(path, {.rawSamples = true});
    if (!input) return std::nullopt;
    const auto* st = static_cast<const AVStream*>(input->rawStream(streamIndex));
    if (st == nullptr || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return std::nullopt;
    const std::int64_t origin = originOf(*input, st);
    input->selectStreams({streamIndex});
    MediaPacket packet;
    std::vector<MediaRational> out;
    std::size_t steps = 0;
    while (input->readPacket(packet) == MediaInput::ReadResult::packet) {
        if (++steps % 4096 == 0 && stop.stop_requested()) return std::nullopt;
        if (packet.streamIndex() != streamIndex || !packet.isKeyframe()) continue;
        const auto t = packet.pts() ? packet.pts() : packet.dts();
        if (!t) continue;
        out.push_back({(*t - origin) * st->time_base.num, st->time_base.den});
    }
    if (stop.stop_requested()) return std::nullopt;
    return out;
}

}  // namespace tessary
