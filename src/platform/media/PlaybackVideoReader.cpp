/*
 * Decodes the main video stream of a file into upright BGRA pictures of the size asked for. next()
 * takes a frame from the ready queue, or from decodeOne() when the queue is empty, and convert()
 * scales, colours and turns it. seek() goes to a keyframe, decodes forward to the target and
 * leaves the frames it found in the queue, so next() must empty that before decoding more. Frames
 * travel as owned pointers: whoever takes one out of the queue or from decodeOne() has to free it.
 */
#include "platform/media/PlaybackVideoReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <limits>

#include "platform/media/FrameTime.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/MediaPacket.h"

namespace tessary {
namespace {

// Keyframe steps back tried when a seek lands on a keyframe shown after the
// target (its decode time lay before it).
constexpr int kSeekRetries = 3;

// The track a player shows: the container's default video track, else the
// first real one (cover art is no video).
std::optional<int> mainVideoStream(const MediaInput& input) {
    std::optional<int> first;
    for (const auto& s : input.streams()) {
        if (s.kind != MediaKind::video || s.isAttachedPicture || !s.hasDecoder || s.oversized) continue;
        if (s.isDefault) return s.index;
        if (!first) first = s.index;
    }
    return first;
}

// Turns a picture of 32-bit pixels clockwise by a quarter-turn multiple,
// writing the result row by row.
std::vector<std::uint8_t> turned(const std::vector<std::uint8_t>& in, int w, int h, int degrees) {
    std::vector<std::uint8_t> out(in.size());
    const auto* src = reinterpret_cast<const std::uint32_t*>(in.data());
    auto* dst = reinterpret_cast<std::uint32_t*>(out.data());
    // Anything but 180 counts as a quarter turn here, so the caller must pass only 90, 180 or 270.
    // A quarter turn swaps the output's width and height.
    const bool quarter = degrees != 180;
    const std::size_t ow = static_cast<std::size_t>(quarter ? h : w);
    const std::size_t oh = static_cast<std::size_t>(quarter ? w : h);
    const auto sw = static_cast<std::size_t>(w);
    for (std::size_t oy = 0; oy < oh; ++oy) {
        std::uint32_t* line = dst + oy * ow;
        for (std::size_t ox = 0; ox < ow; ++ox) {
            // The source pixel that lands at (ox, oy).
            std::size_t sx = 0;
            std::size_t sy = 0;
            switch (degrees) {
                case 90:
                    // For a source 3 wide and 2 high the output is 2 wide and 3 high. Its pixel
                    // (0, 0) comes from sx 0, sy 1, so the bottom left corner moves to the top
                    // left, a clockwise turn.
                    sx = oy;
                    sy = ow - 1 - ox;
                    break;
                case 270:
                    sx = oh - 1 - oy;
                    sy = ox;
                    break;
                default:
                    sx = ow - 1 - ox;
                    sy = oh - 1 - oy;
                    break;
            }
            line[ox] = src[sy * sw + sx];
        }
    }
    return out;
}

}  // namespace

struct PlaybackVideoReader::State {
    MediaInput input;
    PlaybackVideoInfo info;
    int stream = 0;
    AVStream* st = nullptr;
    AVCodecContext* ctx = nullptr;
    SwsContext* sws = nullptr;
    MediaPacket packet;
    // The queue owns its frames. After a seek it holds at most two: the picture shown at the
    // target and the one after it.
    std::deque<AVFrame*> ready;  // decoded, not yet handed out
    double origin = 0;
    bool inputEnded = false;
    bool failed = false;

    explicit State(MediaInput in) : input(std::move(in)) {}
    ~State() {
        clearReady();
        sws_freeContext(sws);
        avcodec_free_context(&ctx);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void clearReady() {
        for (AVFrame* f : ready) av_frame_free(&f);
        ready.clear();
    }

    double seconds(std::int64_t t) const { return static_cast<double>(t) * av_q2d(st->time_base) - origin; }

    // The inverse of seconds(), rounded down to a tick. With a time base of 1/1000 and an origin
    // of 0.5 s, 1.2345 s becomes tick 1734. The clamp keeps the cast within the range of 64 bits.
    std::int64_t streamTime(double secs) const {
        const double t = (secs + origin) / av_q2d(st->time_base);
        if (!std::isfinite(t)) return 0;
        return static_cast<std::int64_t>(std::clamp(std::floor(t), -9.0e18, 9.0e18));
    }

    // The next decoded picture with a time, or null at the end.
    AVFrame* decodeOne() {
        // A new frame for each call, because the result may wait in the queue while others are
        // decoded. The caller owns it.
        AVFrame* f = av_frame_alloc();
        if (f == nullptr) return nullptr;
        for (;;) {
            const int rc = avcodec_receive_frame(ctx, f);
            if (rc == 0) {
                // seek() orders frames by their time and convert() stamps it on the picture, so a
                // frame without one is of no use to either.
                if (frameTime(f) != AV_NOPTS_VALUE) return f;
                av_frame_unref(f);
                continue;
            }
            // Only EAGAIN asks for more input. Any other code, or EAGAIN after the input has
            // ended, finishes the stream.
            if (rc != AVERROR(EAGAIN) || inputEnded) break;
            feed();
        }
        av_frame_free(&f);
        return nullptr;
    }

    // Reads until the decoder has taken one packet of the stream. At the end of the file, or on a
    // read error, a null packet starts the draining so that decodeOne() still gets the delayed
    // pictures.
    void feed() {
        for (;;) {
            const auto r = input.readPacket(packet);
            if (r != MediaInput::ReadResult::packet) {
                avcodec_send_packet(ctx, nullptr);
                inputEnded = true;
                return;
            }
            if (packet.streamIndex() != stream) continue;
            // A damaged packet is skipped; the decoder conceals what it can.
            const int rc = avcodec_send_packet(ctx, packet.raw());
            if (rc == 0 || rc == AVERROR(EAGAIN)) return;
        }
    }

    bool seekOnce(std::int64_t target) {
        // Queued frames and the decoder's contents belong to the old position and must go before
        // new packets arrive. The flush also lets a drained decoder take input again. If the input
        // then cannot seek, the old frames are already gone.
        clearReady();
        avcodec_flush_buffers(ctx);
        inputEnded = false;
        return input.seekToKeyframe(stream, target);
    }

    // Decodes from the keyframe before `target` up to the picture shown at
    // it and keeps that picture and the ones after it that were decoded.
    bool seek(double secs) {
        const std::int64_t target = streamTime(std::max(0.0, secs));
        // About one second in ticks and at least one, so that every retry asks for an earlier
        // point. With a time base of 1/1000 and a target of 5000, the attempts ask for 5000, 4000,
        // 3000 and 2000.
        const std::int64_t step = std::max<std::int64_t>(1, streamTime(1.0) - streamTime(0.0));
        for (int attempt = 0; attempt <= kSeekRetries; ++attempt) {
            if (!seekOnce(target - step * attempt)) return false;
            AVFrame* held = nullptr;
            AVFrame* after = nullptr;
            while (AVFrame* f = decodeOne()) {
                // Each frame at or before the target replaces the one held. With frames at 0, 40,
                // 80 and 120 and a target of 100, held ends as 80 and after as 120; both are
                // queued, since the decoder will not give them again.
                if (frameTime(f) <= target) {
                    av_frame_free(&held);
                    held = f;
                    continue;
                }
                after = f;
                break;
            }
            // Accepted when a picture covers the target, when the track ended without a later one,
            // when the retries are used up, or when the attempt already asked for tick 0 or
            // earlier. In the last two cases the first picture after the target has to serve.
            if (held != nullptr || after == nullptr || attempt == kSeekRetries || target - step * attempt <= 0) {
                if (held != nullptr) ready.push_back(held);
                if (after != nullptr) ready.push_back(after);
                return true;
            }
            // held is null here, so after is the only frame to release before the next attempt.
            av_frame_free(&after);
        }
        return true;
    }

    std::optional<PlaybackPicture> convert(const AVFrame* f, int width, int height) {
        const int rotation = info.rotationDegrees;
        const bool quarter = rotation == 90 || rotation == 270;
        // Scaling comes before turning, so the scaler works in the stored orientation. For
        // 720x1280 at 90 degrees it produces 1280x720, which turned() then brings upright.
        const int sw = quarter ? height : width;
        const int sh = quarter ? width : height;
        // Gives back the same context while sizes and format stay the same; otherwise it frees the
        // old one and makes another, so the result must replace the pointer.
        sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), sw, sh,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (sws == nullptr) return std::nullopt;
        // An unlabelled picture is taken as BT.709 from 720 rows up: one of 1080 rows gets those
        // coefficients, one of 576 the default ones.
        const bool hd =
            f->colorspace == AVCOL_SPC_BT709 || (f->colorspace == AVCOL_SPC_UNSPECIFIED && f->height >= 720);
        const int* coefficients = sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        const int full = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        // The context lookup does not take the colour details into account, so they are set for
        // each picture. The output is full range, with brightness 0 and with contrast and
        // saturation at 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(sws, coefficients, full, coefficients, 1, 0, 1 << 16, 1 << 16);
        PlaybackPicture out;
        out.seconds = seconds(frameTime(f));
        out.width = width;
        out.height = height;
        out.pixels.resize(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * 4);
        std::uint8_t* planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
        // Rows follow each other without padding, which turned() relies on when it indexes pixels
        // by width.
        int strides[4] = {sw * 4, 0, 0, 0};
        if (sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides) <= 0) return std::nullopt;
        if (rotation == 90 || rotation == 180 || rotation == 270) out.pixels = turned(out.pixels, sw, sh, rotation);
        return out;
    }
};

PlaybackVideoReader::PlaybackVideoReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
PlaybackVideoReader::PlaybackVideoReader(PlaybackVideoReader&&) noexcept = default;
PlaybackVideoReader& PlaybackVideoReader::operator=(PlaybackVideoReader&&) noexcept = default;
PlaybackVideoReader::~PlaybackVideoReader() = default;

double PlaybackVideoReader::playbackOrigin(const MediaInput& input) {
    // The demuxer for MP4 and QuickTime goes by a list of names that begins with mov, hence the
    // prefix test.
    if (input.formatName().starts_with("mov")) return 0;
    std::optional<double> earliest;
    for (const auto& s : input.streams()) {
        // Both kinds of stream count, whichever one the caller plays, so the two readers agree.
        // With video starting at 1.4 s and audio at 1.5 s the origin is 1.4, and the sound begins
        // at 0.1.
        if (!s.startTime || !s.timeBase.isPositive() || (s.kind != MediaKind::video && s.kind != MediaKind::audio)) {
            continue;
        }
        const double t = static_cast<double>(*s.startTime) * s.timeBase.value();
        if (!earliest || t < *earliest) earliest = t;
    }
    return earliest.value_or(0);
}

std::expected<PlaybackVideoReader, Error> PlaybackVideoReader::open(const std::filesystem::path& path, int threads) {
    auto input = MediaInput::open(path);
    if (!input) return std::unexpected(input.error());
    const auto index = mainVideoStream(*input);
    if (!index) return std::unexpected(Error::fromErrno(ENOENT, "no video track", path.string()));
    const MediaStreamInfo& s = input->streams()[static_cast<std::size_t>(*index)];
    auto state = std::make_unique<State>(std::move(*input));
    state->stream = *index;
    state->st = static_cast<AVStream*>(state->input.rawStream(*index));
    state->origin = playbackOrigin(state->input);
    state->input.selectStreams({*index});

    const AVCodec* codec = avcodec_find_decoder(state->st->codecpar->codec_id);
    state->ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (state->ctx == nullptr) return std::unexpected(Error::other("no video decoder", path.string()));
    state->ctx->thread_count = std::max(1, threads);
    state->ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Limits like this one and the thread settings have to be in place before the decoder is
    // opened.
    state->ctx->max_pixels = MediaLimits::maxPixels;
    int rc = avcodec_parameters_to_context(state->ctx, state->st->codecpar);
    if (rc >= 0) {
        state->ctx->pkt_timebase = state->st->time_base;
        rc = avcodec_open2(state->ctx, codec, nullptr);
    }
    if (rc < 0) return std::unexpected(Error::other("cannot open video decoder: " + mediaErrorText(rc), path.string()));

    PlaybackVideoInfo& info = state->info;
    info.rotationDegrees = s.rotationDegrees;
    double width = s.width;
    // Pixel aspect stretches the stored width before the sides are swapped. A 720x576 picture with
    // an aspect of 16:15 shows as 768x576, or as 576x768 when turned by 90 degrees.
    if (s.pixelAspect.isPositive()) width *= s.pixelAspect.value();
    const bool quarter = s.rotationDegrees == 90 || s.rotationDegrees == 270;
    info.width = static_cast<int>(std::lround(quarter ? s.height : width));
    info.height = static_cast<int>(std::lround(quarter ? width : s.height));
    const MediaRational rate = s.averageFrameRate.isPositive() ? s.averageFrameRate : s.realFrameRate;
    // A rate outside these bounds is not believed and leaves the default interval of 1/30 s. A
    // rate of 25 gives 0.04 s.
    if (rate.isPositive() && rate.value() > 0.5 && rate.value() < 1000) info.frameInterval = 1.0 / rate.value();
    if (s.duration && s.timeBase.isPositive()) {
        info.duration = static_cast<double>(*s.duration) * s.timeBase.value();
    } else if (auto d = state->input.durationSeconds()) {
        info.duration = *d;
    }
    // Keeps the rule that a duration, where present, is finite and above zero.
    if (info.duration && !(std::isfinite(*info.duration) && *info.duration > 0)) info.duration.reset();
    if (info.width <= 0 || info.height <= 0) {
        return std::unexpected(Error::fromErrno(EINVAL, "video without a picture size", path.string()));
    }
    return PlaybackVideoReader(std::move(state));
}

const PlaybackVideoInfo& PlaybackVideoReader::info() const { return state_->info; }

bool PlaybackVideoReader::seek(double seconds) { return state_->seek(seconds); }

std::optional<PlaybackPicture> PlaybackVideoReader::next(int width, int height) {
    // Checked before a frame is taken, so a call with an unusable size does not use up a picture.
    if (width <= 0 || height <= 0 || width > MediaLimits::maxDimension || height > MediaLimits::maxDimension) {
        return std::nullopt;
    }
    AVFrame* f = nullptr;
    if (!state_->ready.empty()) {
        f = state_->ready.front();
        state_->ready.pop_front();
    } else {
        f = state_->decodeOne();
    }
    if (f == nullptr) return std::nullopt;
    auto picture = state_->convert(f, width, height);
    // The frame is released whether or not the conversion worked, so a picture that fails to
    // convert is passed over by the next call.
    av_frame_free(&f);
    return picture;
}

}  // namespace tessary
