/*
 * Decodes one audio stream packet by packet through FFmpeg and reports how many frames came out,
 * with or without handing them to a sink. open() builds a State holding the codec context and a
 * scratch frame; both forms of decode() and finish() then go through State::send, which feeds the
 * decoder and empties it with State::drain. Packets go in first and finish() last, since it puts
 * the decoder into its end-of-stream state. A separate function opens a throwaway decoder to test
 * configuration bytes.
 */
#include "platform/media/AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>

#include "platform/media/MediaLimits.h"

namespace tessary {
namespace {

// Frees the context on every return path, along with the extradata attached to it.
struct CodecContext {
    AVCodecContext* ctx = nullptr;
    ~CodecContext() { avcodec_free_context(&ctx); }
};

}  // namespace

struct AudioDecoder::State {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    ~State() {
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    State() = default;
    // A copy would free the same context and frame twice.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Receives until the decoder wants more input (EAGAIN) or has ended (EOF); both are normal and
    // return the count so far. A null sink means count and discard.
    std::expected<int, Error> drain(const FrameSink* sink) {
        int frames = 0;
        for (;;) {
            if (sink != nullptr) {
                MediaFrame out;
                const int rc = avcodec_receive_frame(ctx, out.raw());
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return frames;
                if (rc < 0) return std::unexpected(Error::other("cannot decode audio: " + mediaErrorText(rc)));
                ++frames;
                // A sink returning false ends the loop early; the frame it was given is already
                // counted.
                if (!(*sink)(std::move(out))) return frames;
                continue;
            }
            const int rc = avcodec_receive_frame(ctx, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return frames;
            if (rc < 0) return std::unexpected(Error::other("cannot decode audio: " + mediaErrorText(rc)));
            // Drops the samples but keeps the frame itself for the next pass.
            av_frame_unref(frame);
            ++frames;
        }
    }

    // A null packet signals end of stream, which makes the decoder release frames it held back.
    std::expected<int, Error> send(const MediaPacket* packet, const FrameSink* sink) {
        int rc = avcodec_send_packet(ctx, packet != nullptr ? packet->raw() : nullptr);
        int frames = 0;
        // The decoder takes no input while its output is full, so it is emptied and the same
        // packet sent again. If that frees 2 frames and the packet then yields 1, the result is 3.
        if (rc == AVERROR(EAGAIN)) {
            auto drained = drain(sink);
            if (!drained) return drained;
            frames = *drained;
            rc = avcodec_send_packet(ctx, packet != nullptr ? packet->raw() : nullptr);
        }
        // EOF here means the stream was already finished: a repeated finish() or a late packet is
        // no error.
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            return std::unexpected(Error::other("cannot decode audio: " + mediaErrorText(rc)));
        auto drained = drain(sink);
        if (!drained) return drained;
        return frames + *drained;
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete. A moved-from decoder has no state and must not be used
// for decoding.
AudioDecoder::AudioDecoder(AudioDecoder&&) noexcept = default;
AudioDecoder& AudioDecoder::operator=(AudioDecoder&&) noexcept = default;
AudioDecoder::~AudioDecoder() = default;

std::expected<AudioDecoder, Error> AudioDecoder::open(const MediaInput& input, int streamIndex) {
    const auto* st = static_cast<const AVStream*>(input.rawStream(streamIndex));
    if (st == nullptr || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
        return std::unexpected(Error::fromErrno(EINVAL, "not an audio stream", input.path().string()));
    }
    if (input.streams()[static_cast<std::size_t>(streamIndex)].oversized) {
        return std::unexpected(Error::fromErrno(EFBIG, "audio stream beyond limits", input.path().string()));
    }
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) return std::unexpected(Error::other("no audio decoder", input.path().string()));
    auto state = std::make_unique<State>();
    state->ctx = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    if (state->ctx == nullptr || state->frame == nullptr) {
        return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", input.path().string()));
    }
    // Parameters are copied before opening, because the decoder reads them while it initialises.
    int rc = avcodec_parameters_to_context(state->ctx, st->codecpar);
    if (rc >= 0) {
        state->ctx->thread_count = 1;
        // Lets the decoder correct timestamps when it trims samples.
        state->ctx->pkt_timebase = st->time_base;
        rc = avcodec_open2(state->ctx, codec, nullptr);
    }
    if (rc < 0)
        return std::unexpected(Error::other("cannot open audio decoder: " + mediaErrorText(rc), input.path().string()));
    return AudioDecoder(std::move(state));
}

std::expected<int, Error> AudioDecoder::decode(const MediaPacket& packet) { return state_->send(&packet, nullptr); }

std::expected<int, Error> AudioDecoder::finish() { return state_->send(nullptr, nullptr); }

std::expected<int, Error> AudioDecoder::decode(const MediaPacket& packet, const FrameSink& sink) {
    return state_->send(&packet, &sink);
}

std::expected<int, Error> AudioDecoder::finish(const FrameSink& sink) { return state_->send(nullptr, &sink); }

bool decoderAcceptsConfiguration(const char* codecName, const std::vector<std::uint8_t>& extradata) {
    const AVCodec* codec = avcodec_find_decoder_by_name(codecName);
    if (codec == nullptr || extradata.empty() || extradata.size() > (1U << 20)) return false;
    CodecContext holder;
    holder.ctx = avcodec_alloc_context3(codec);
    if (holder.ctx == nullptr) return false;
    // FFmpeg's allocator is required, as the context frees this buffer itself; the zeroed padding
    // covers reads past the end and is left out of extradata_size.
    holder.ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (holder.ctx->extradata == nullptr) return false;
    std::memcpy(holder.ctx->extradata, extradata.data(), extradata.size());
    holder.ctx->extradata_size = static_cast<int>(extradata.size());
    holder.ctx->thread_count = 1;
    holder.ctx->max_pixels = MediaLimits::maxPixels;
    // Configuration errors are fatal, not concealed.
    holder.ctx->err_recognition = AV_EF_EXPLODE;
    return avcodec_open2(holder.ctx, codec, nullptr) >= 0;
}

}  // namespace tessary
