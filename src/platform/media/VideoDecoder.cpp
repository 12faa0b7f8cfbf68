/*
 * Turns compressed video packets into pictures through libavcodec. A decoder is set up either from
 * a stream of an opened input or from a codec name with a raw configuration record; both ways
 * build a State, which owns the codec context, and hand it over only once the context is open.
 * decode() then sends a packet and pulls the pictures that are ready into the caller's sink, and
 * finish() flushes out the rest. The context carries over from packet to packet, so packets must
 * come in decoding order and finish() last.
 */
#include "platform/media/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/media/MediaLimits.h"

namespace tessary {

struct VideoDecoder::State {
    AVCodecContext* ctx = nullptr;
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { avcodec_free_context(&ctx); }

    static std::expected<std::unique_ptr<State>, Error> allocate(const AVCodec* codec, int threads) {
        if (codec == nullptr) return std::unexpected(Error::other("no video decoder"));
        auto state = std::make_unique<State>();
        state->ctx = avcodec_alloc_context3(codec);
        if (state->ctx == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate"));
        // FFmpeg reads 0 as a request to pick the count itself, so 0 or less becomes 1 here.
        state->ctx->thread_count = threads > 0 ? threads : 1;
        state->ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // Applies to the size found in the bitstream too, which may be larger than the one the
        // container states.
        state->ctx->max_pixels = MediaLimits::maxPixels;
        return state;
    }

    // Pulls pictures until the decoder asks for more input or reports its end; neither is an
    // error. A sink that returns false stops the pull early, also without an error.
    std::expected<void, Error> drain(const FrameSink& sink) {
        for (;;) {
            MediaFrame frame;
            const int rc = avcodec_receive_frame(ctx, frame.raw());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return std::unexpected(Error::other("cannot decode video: " + mediaErrorText(rc)));
            if (!sink(std::move(frame))) return {};
        }
    }
};

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because the unique_ptr needs its destructor. A
// moved-from decoder has a null state_ and may only be destroyed or assigned to.
VideoDecoder::VideoDecoder(VideoDecoder&&) noexcept = default;
VideoDecoder& VideoDecoder::operator=(VideoDecoder&&) noexcept = default;
VideoDecoder::~VideoDecoder() = default;

std::expected<VideoDecoder, Error> VideoDecoder::open(const MediaInput& input, int streamIndex, int threads) {
    const auto* st = static_cast<const AVStream*>(input.rawStream(streamIndex));
    // Must come before the lookup in streams() below, which relies on this test to have ruled out
    // a bad index.
    if (st == nullptr || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        return std::unexpected(Error::fromErrno(EINVAL, "not a video stream", input.path().string()));
    }
    if (input.streams()[static_cast<std::size_t>(streamIndex)].oversized) {
        return std::unexpected(Error::fromErrno(EFBIG, "video stream beyond limits", input.path().string()));
    }
    auto state = State::allocate(avcodec_find_decoder(st->codecpar->codec_id), threads);
    if (!state) return std::unexpected(state.error());
    AVCodecContext* ctx = (*state)->ctx;
    int rc = avcodec_parameters_to_context(ctx, st->codecpar);
    if (rc >= 0) {
        ctx->pkt_timebase = st->time_base;
        rc = avcodec_open2(ctx, ctx->codec, nullptr);
    }
    if (rc < 0)
        return std::unexpected(Error::other("cannot open video decoder: " + mediaErrorText(rc), input.path().string()));
    return VideoDecoder(std::move(*state));
}

std::expected<VideoDecoder, Error> VideoDecoder::open(const std::string& codecName,
                                                      std::span<const std::uint8_t> configuration,
                                                      MediaRational timeBase, int threads) {
    // Up to 1048576 bytes pass, which also keeps the later cast of the size to int exact.
    if (configuration.size() > (1U << 20)) return std::unexpected(Error::fromErrno(EFBIG, "configuration too large"));
    const AVCodec* codec = avcodec_find_decoder_by_name(codecName.c_str());
    const auto configured = [&](int threadCount) -> std::expected<std::unique_ptr<State>, Error> {
        auto state = State::allocate(codec, threadCount);
        if (!state) return std::unexpected(state.error());
        AVCodecContext* ctx = (*state)->ctx;
        if (!configuration.empty()) {
            // FFmpeg frees extradata with the context, so it must come from its own allocator; its
            // parsers may read past the end, hence the zeroed padding.
            ctx->extradata =
                static_cast<std::uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (ctx->extradata == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate"));
            std::memcpy(ctx->extradata, configuration.data(), configuration.size());
            ctx->extradata_size = static_cast<int>(configuration.size());
        }
        // AVRational holds ints: a time base out of range is left unset rather than truncated.
        if (timeBase.isPositive() && timeBase.num <= INT32_MAX && timeBase.den <= INT32_MAX) {
            ctx->pkt_timebase = AVRational{static_cast<int>(timeBase.num), static_cast<int>(timeBase.den)};
        }
        return state;
    };
    // A configuration the decoder cannot parse fails here instead of being
    // concealed. The strict check runs on a decoder of its own: frame
    // threads copy the settings they are opened with, and a strict decoder
    // drops every picture with a concealed error and those that refer to it.
    {
        auto probe = configured(1);
        if (!probe) return std::unexpected(probe.error());
        AVCodecContext* ctx = (*probe)->ctx;
        ctx->err_recognition = AV_EF_EXPLODE;
        const int rc = avcodec_open2(ctx, ctx->codec, nullptr);
        if (rc < 0) return std::unexpected(Error::other("cannot open video decoder: " + mediaErrorText(rc)));
    }
    auto state = configured(threads);
    if (!state) return std::unexpected(state.error());
    AVCodecContext* ctx = (*state)->ctx;
    const int rc = avcodec_open2(ctx, ctx->codec, nullptr);
    if (rc < 0) return std::unexpected(Error::other("cannot open video decoder: " + mediaErrorText(rc)));
    return VideoDecoder(std::move(*state));
}

std::expected<void, Error> VideoDecoder::decode(const MediaPacket& packet, const FrameSink& sink) {
    int rc = avcodec_send_packet(state_->ctx, packet.raw());
    if (rc == AVERROR(EAGAIN)) {
        // The decoder wants its pictures taken first.
        if (auto drained = state_->drain(sink); !drained) return drained;
        rc = avcodec_send_packet(state_->ctx, packet.raw());
    }
    // Drains even when the packet was refused, so pictures from earlier packets still reach the
    // sink. The refusal is then reported ahead of any error from the drain.
    auto drained = state_->drain(sink);
    if (rc < 0 && rc != AVERROR(EAGAIN))
        return std::unexpected(Error::other("cannot decode video: " + mediaErrorText(rc)));
    return drained;
}

std::expected<void, Error> VideoDecoder::finish(const FrameSink& sink) {
    // A null packet starts the flush. AVERROR_EOF means it had already started, so a repeated
    // finish() just drains again, while a decode() after it fails.
    const int rc = avcodec_send_packet(state_->ctx, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) return std::unexpected(Error::other("cannot decode video: " + mediaErrorText(rc)));
    return state_->drain(sink);
}

}  // namespace tessary
