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
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/CpuBudget.h"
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
// A sampler reads at most this many times the pictures its stream holds,
// plus a few, and stops after a time that grows with them.
constexpr std::int64_t kBudgetRounds = 3;
constexpr std::int64_t kBudgetSlackPackets = 1000;
constexpr double kTimeFloorSeconds = 20.0;
constexpr double kSlowestPicturesPerSecond = 100.0;
// Without an index, the keyframe gap is measured over this much of the
// stream's start.
constexpr double kGapProbeSeconds = 12.0;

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
    // Whether the container carries an index of its samples (MP4, Matroska
    // cues): then a seek finds the keyframe before a time exactly. A
    // transport stream has none and seeks by decode time.
    bool indexed = false;
    bool inputEnded = false;
    // Nothing read since the file was opened: the demuxer sits at the
    // stream's start.
    bool atOpening = true;
    // The demuxer sits where the decoder's run goes on: false once a batch
    // of keyframes decoded alone left it elsewhere.
    bool positioned = true;
    std::int64_t lastDts = kNoTime;   // of the last packet given to the decoder
    std::int64_t runStart = kNoTime;  // of the first packet given since the last seek
    // The decoder starts at a keyframe: a transport stream's seek lands
    // anywhere, and a decoder fed from the middle of a group of pictures
    // shows nothing until the next keyframe.
    int untilKeyframe = kPacketsBeforeKeyframe;
    std::int64_t lastDecoded = kNoTime;
    // Seconds between keyframes, measured once; infinite with at most one.
    std::optional<double> keyframeGap;
    // The sampler's whole budget: packets of the stream read from the
    // demuxer (several times the stream's own count) and the time from the
    // first request. Once spent, or once the stream was read to its end
    // without a picture, every request gives nothing at once.
    std::int64_t packetsRead = 0;
    std::int64_t packetBudget = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool exhausted = false;
    bool everShown = false;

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

    double timeBase() const { return av_q2d(st->time_base); }

    std::int64_t toStreamTime(const MediaRational& t) const {
        if (t.num <= 0 || t.den <= 0) return origin;
        const AVRational tb = st->time_base;
        if (t.den > std::numeric_limits<std::int32_t>::max() || tb.num <= 0 || tb.den <= 0) {
            return origin + static_cast<std::int64_t>(std::floor(t.value() / av_q2d(tb)));
        }
        // Floor, so that a frame at or before the time compares as such.
        return origin + av_rescale_rnd(t.num, tb.den, t.den * tb.num, AV_ROUND_DOWN);
    }

    std::int64_t ticks(double seconds) const { return std::max<std::int64_t>(1, std::llround(seconds / timeBase())); }

    // The stream's first time stamp, where a seek finds its first keyframe.
    std::int64_t startTime() const { return st->start_time != AV_NOPTS_VALUE ? st->start_time : origin; }

    // One rounding only, so that a frame at 7680 / 15360 s reads 0.5 exactly.
    double seconds(std::int64_t streamTime) const {
        return static_cast<double>(streamTime - origin) * st->time_base.num / st->time_base.den;
    }

    // The stream's length as the container gives it, in seconds.
    std::optional<double> containerSeconds() const {
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return static_cast<double>(st->duration) * timeBase();
        if (const auto d = input.durationSeconds(); d && std::isfinite(*d) && *d > 0) return d;
        return std::nullopt;
    }

    double frameSeconds() const {
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        return fps >= 1.0 && fps <= 1000.0 ? 1.0 / fps : 1.0 / 30.0;
    }

    void startBudget() {
        if (deadline) return;
        // The pictures the stream holds, counted or estimated from its
        // length; a stream that says nothing is taken as an hour at 60 fps.
        std::int64_t pictures = st->nb_frames > 0 ? st->nb_frames : 0;
        const auto length = containerSeconds();
        if (pictures <= 0 && length) pictures = static_cast<std::int64_t>(std::ceil(*length / frameSeconds()));
        if (pictures <= 0) pictures = 3600 * 60;
        packetBudget = pictures * kBudgetRounds + kBudgetSlackPackets;
        const double seconds = options.timeLimitSeconds > 0
                                   ? options.timeLimitSeconds
                                   : kTimeFloorSeconds + static_cast<double>(pictures) / kSlowestPicturesPerSecond;
        deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    }

    // The next packet of the stream into `packet`, within the budget; false
    // at the end of the input, on a demuxer error or once the budget is
    // spent.
    bool readStreamPacket() {
        for (;;) {
            if (exhausted) return false;
            if (packetsRead >= packetBudget || (deadline && std::chrono::steady_clock::now() > *deadline)) {
                exhausted = true;
                return false;
            }
            if (input.readPacket(packet) != MediaInput::ReadResult::packet) return false;
            atOpening = false;
            if (packet.streamIndex() != stream) continue;
            ++packetsRead;
            return true;
        }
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
        atOpening = false;
        // Without an index the demuxer seeks by decode time, which runs
        // ahead of the shown time by the pictures held for reordering: a
        // seek to a keyframe's own shown time lands just past it. Aim a
        // second earlier.
        const std::int64_t aim = indexed ? streamTime : streamTime - ticks(1.0);
        positioned = true;
        return input.seekToKeyframe(stream, aim);
    }

    // Gives the next packet of the stream to the decoder; false at the end
    // of the input (the decoder is then told to drain).
    bool feed() {
        for (;;) {
            if (!readStreamPacket()) {
                avcodec_send_packet(ctx, nullptr);
                inputEnded = true;
                return false;
            }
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
            decodedFrames.fetch_add(1, std::memory_order_relaxed);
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
                if (frameTime(work) == AV_NOPTS_VALUE) continue;
                lastDecoded = frameTime(work);
                everShown = true;
                return true;
            }
            if (rc == AVERROR_EOF || inputEnded || stop.stop_requested()) {
                // A stream read to its end without showing a picture has
                // none to give: later requests are not worth another read.
                if (inputEnded && !everShown) exhausted = true;
                return false;
            }
            feed();
        }
    }

    // The gap between keyframes: from the index where there is one, else
    // from the keyframes among the first packets of the stream. A stream
    // with one keyframe (or none) in that stretch has a gap of at least its
    // length, as good as infinite for choosing between seeking and reading
    // on.
    double measuredKeyframeGap() {
        if (keyframeGap) return *keyframeGap;
        std::vector<std::int64_t> keys;
        std::int64_t end = kNoTime;
        if (indexed) {
            const int n = avformat_index_get_entries_count(st);
            for (int i = 0; i < n; ++i) {
                const AVIndexEntry* e = avformat_index_get_entry(st, i);
                if (e == nullptr) continue;
                end = std::max(end, e->timestamp);
                if ((e->flags & AVINDEX_KEYFRAME) != 0) keys.push_back(e->timestamp);
            }
            if (const auto length = containerSeconds()) end = std::max(end, startTime() + ticks(*length));
        } else {
            // Packets only, nothing decoded; the decoder then starts again
            // from the stream's start.
            const std::int64_t probe = static_cast<std::int64_t>(kGapProbeSeconds / frameSeconds());
            for (std::int64_t n = 0; n < probe && readStreamPacket(); ++n) {
                const auto t = packet.pts() ? packet.pts() : packet.dts();
                if (!t) continue;
                end = std::max(end, *t);
                if (packet.isKeyframe()) keys.push_back(*t);
            }
            const bool spent = exhausted;
            exhausted = false;
            packetsRead = 0;
            (void)seekTo(startTime());
            exhausted = spent;
        }
        std::sort(keys.begin(), keys.end());
        double gap = std::numeric_limits<double>::infinity();
        if (keys.size() >= 2) {
            std::int64_t widest = 0;
            for (std::size_t i = 1; i < keys.size(); ++i) widest = std::max(widest, keys[i] - keys[i - 1]);
            if (end != kNoTime) widest = std::max(widest, end - keys.back());
            gap = static_cast<double>(widest) * timeBase();
        }
        keyframeGap = gap;
        return gap;
    }

    bool shouldSeekForward(std::int64_t target) {
        if (indexed) {
            const int i = av_index_search_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
            if (i < 0) return false;
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            return e != nullptr && (lastDts == kNoTime || e->timestamp > lastDts);
        }
        const std::int64_t from = lastDecoded != kNoTime ? lastDecoded : startTime();
        const double ahead = static_cast<double>(target - from) * timeBase();
        // Decoding on costs the pictures in between; a seek costs up to a
        // group of pictures from its keyframe, and more where it lands past
        // it. Far apart keyframes are read through once.
        return ahead > std::max(kSeekAheadSeconds, 2.0 * measuredKeyframeGap());
    }

    // The frame shown at `target`: decodes forward from the position the
    // previous request left, seeking only where that is cheaper. Whatever
    // the container, the frame is the one shown at the time, decoded forward
    // from the keyframe before it: a seek in a file without an index (a
    // transport stream) lands near the time and its run starts at the next
    // keyframe, which in a long group of pictures is seconds later than the
    // one the copy in another container shows.
    const AVFrame* exactAt(std::int64_t target, const std::stop_token& stop) {
        if (holds(ahead) && frameTime(ahead) <= target) {
            av_frame_unref(current);
            av_frame_move_ref(current, ahead);
        }
        const bool behind = holds(current) && frameTime(current) > target;
        if (!positioned || behind || (!holds(ahead) && shouldSeekForward(target))) seekTo(target);
        std::int64_t back = ticks(1.0);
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
            if (exhausted) return holds(ahead) ? ahead : nullptr;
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
        std::int64_t back = ticks(1.0);
        bool fromStart = false;
        std::int64_t at = target;
        for (;;) {
            if (!seekTo(at)) return nullptr;
            const MediaPacket* key = firstKeyframe(stop);
            if (key == nullptr) {
                if (fromStart || stop.stop_requested() || exhausted) return nullptr;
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
            if (!readStreamPacket()) return nullptr;
            if (packet.isKeyframe()) return &packet;
        }
        return nullptr;
    }

    // The picture of the keyframe in `packet`, decoded alone.
    const AVFrame* decodeAlone() {
        decodedFrames.fetch_add(1, std::memory_order_relaxed);
        if (avcodec_send_packet(ctx, packet.raw()) < 0) return nullptr;
        avcodec_send_packet(ctx, nullptr);
        inputEnded = true;
        while (avcodec_receive_frame(ctx, work) == 0) {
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
    state->indexed = avformat_index_get_entries_count(st) > 0;
    state->ctx = avcodec_alloc_context3(codec);
    if (state->ctx == nullptr || state->work == nullptr || state->current == nullptr || state->ahead == nullptr) {
        return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path.string()));
    }
    int rc = avcodec_parameters_to_context(state->ctx, st->codecpar);
    if (rc >= 0) {
        // Never more decoder threads than the cores this process may use.
        state->ctx->thread_count =
            std::clamp(options.threads, 1, static_cast<int>(std::max<std::size_t>(1, CpuBudget::usableCores())));
        state->ctx->pkt_timebase = st->time_base;
        state->ctx->max_pixels = MediaLimits::maxPixels;
        rc = avcodec_open2(state->ctx, codec, nullptr);
    }
    if (rc < 0) return std::unexpected(Error::other("cannot open video decoder: " + mediaErrorText(rc), path.string()));
    return VideoFrameSampler(std::move(state));
}

std::vector<std::optional<SampledFrame>> VideoFrameSampler::sample(std::span<const MediaRational> times,
                                                                   Tolerance tolerance, std::stop_token stop,
                                                                   const Progress& onProgress) {
    std::vector<std::optional<SampledFrame>> out(times.size());
    State& s = *state_;
    s.startBudget();
    // Measured before the first picture is decoded: without an index that
    // reads the first packets and starts again.
    if (!s.indexed) (void)s.measuredKeyframeGap();
    std::vector<std::int64_t> targets;
    targets.reserve(times.size());
    for (const auto& t : times) targets.push_back(s.toStreamTime(t));
    std::vector<std::size_t> order(times.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return targets[a] < targets[b]; });

    // Several requests served by one frame share its picture.
    std::int64_t convertedTime = kNoTime;
    std::optional<SampledFrame> converted;
    std::size_t served = 0;
    for (const std::size_t i : order) {
        if (stop.stop_requested()) break;
        const AVFrame* f = nullptr;
        if (!s.exhausted || tolerance != Tolerance::keyframe) {
            f = tolerance == Tolerance::keyframe ? s.keyframeAt(targets[i], stop) : s.exactAt(targets[i], stop);
        }
        if (f != nullptr) {
            if (frameTime(f) != convertedTime || !converted) {
                converted = s.picture(f);
                convertedTime = frameTime(f);
            }
            out[i] = converted;
        }
        ++served;
        if (onProgress) onProgress(served, times.size());
    }
    if (tolerance == Tolerance::keyframe) {
        s.resetDecoder();
        s.positioned = false;
    }
    if (stop.stop_requested()) return std::vector<std::optional<SampledFrame>>(times.size());
    return out;
}

double VideoFrameSampler::keyframeGapSeconds() {
    state_->startBudget();
    return state_->measuredKeyframeGap();
}

std::optional<double> VideoFrameSampler::shownSeconds() {
    State& s = *state_;
    const auto container = s.input.durationSeconds();
    // MP4 and QuickTime give the track's own length; a transport stream's
    // is measured from its first and last time stamps. A clock that jumps
    // makes the measured length nonsense.
    const auto agrees = [&container](double own) {
        return std::isfinite(own) && own > 0 &&
               (!container || std::fabs(own - *container) <= std::max(1.0, 0.05 * *container));
    };
    if (s.st->duration != AV_NOPTS_VALUE && s.st->duration > 0) {
        const double own = static_cast<double>(s.st->duration) * s.timeBase();
        if (agrees(own)) return own;
        return container;
    }
    // Matroska and WebM give the file's length only, the longest stream's:
    // the pictures' end is read from the packets after the last keyframe.
    if (container && s.atOpening) {
        s.startBudget();
        std::int64_t end = kNoTime;
        if (s.input.seekToKeyframe(s.stream, s.startTime() + s.ticks(*container))) {
            for (int n = 0; n < kKeyframeSearchLimit && s.readStreamPacket(); ++n) {
                const auto t = s.packet.pts() ? s.packet.pts() : s.packet.dts();
                if (t) end = std::max(end, *t + std::max<std::int64_t>(0, s.packet.duration()));
            }
        }
        s.exhausted = false;
        s.packetsRead = 0;
        (void)s.seekTo(s.startTime());
        if (end != kNoTime) {
            const double own = static_cast<double>(end - s.startTime()) * s.timeBase();
            if (agrees(own)) return own;
        }
    }
    return container;
}

double VideoFrameSampler::frameSeconds() const { return state_->frameSeconds(); }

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
