/*
 * Turns decoded audio into AAC packets through three stages: a resampler, a sample queue and the
 * encoder. encode() sets up the resampler for the incoming frame, converts into the queue and then
 * sends whole encoder frames from it, while encodeSilence() writes to the queue directly. The
 * queue holds samples already in the encoder's rate, layout and format, so both sources join there
 * and share one running time line. finish() must come last: it empties the resampler, then the
 * queue, then the encoder, and afterwards the encoder takes no more frames.
 */
#include "platform/media/AudioEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>

#include "platform/media/MediaInput.h"
#include "platform/media/MediaLimits.h"

namespace tessary {

// Holds raw FFmpeg pointers that the destructor frees, hence no copying. swr stays null until the
// first frame has been configured.
struct AudioEncoder::State {
    AudioEncoderSettings settings;
    AVCodecContext* ctx = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    // The input format swr was built for; configure() compares the next frame with these three
    // fields.
    AVChannelLayout inLayout{};
    int inRate = 0;
    int inFormat = -1;
    std::int64_t taken = 0;    // samples put into the fifo
    std::int64_t encoded = 0;  // samples handed to the encoder
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // These free functions accept null pointers, so a State that open() abandons halfway is
    // released here too.
    ~State() {
        av_audio_fifo_free(fifo);
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        avcodec_free_context(&ctx);
    }

    // Passes on the packets the encoder has ready. EAGAIN means it wants more input and EOF that
    // it has been flushed, so both end the loop as success. A sink that returns false ends the
    // encoding with an error.
    std::expected<void, Error> drain(const PacketSink& sink) {
        for (;;) {
            MediaPacket packet;
            const int rc = avcodec_receive_packet(ctx, packet.raw());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return std::unexpected(Error::other("cannot encode audio: " + mediaErrorText(rc)));
            if (!sink(packet)) return std::unexpected(Error::other("audio packet not written"));
        }
    }

    // Encodes whole frames from the fifo; with `all`, the rest too.
    std::expected<void, Error> pump(const PacketSink& sink, bool all) {
        // An encoder that takes frames of any length reports 0 here, and 1024 is used then. With
        // 1024 and 2500 samples queued, the loop sends two frames and leaves 452 for the next
        // call; with `all`, those 452 go out as a short last frame.
        const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            MediaFrame frame;
            AVFrame* f = frame.raw();
            f->nb_samples = n;
            f->format = ctx->sample_fmt;
            f->sample_rate = ctx->sample_rate;
            if (int rc = av_channel_layout_copy(&f->ch_layout, &ctx->ch_layout); rc < 0)
                return std::unexpected(Error::other("cannot encode audio: " + mediaErrorText(rc)));
            if (int rc = av_frame_get_buffer(f, 0); rc < 0)
                return std::unexpected(Error::other("cannot allocate audio: " + mediaErrorText(rc)));
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), n) != n)
                return std::unexpected(Error::other("cannot read queued audio"));
            // Counted in samples, which matches the time base of 1/sampleRate set in open():
            // frames of 1024 get 0, 1024, 2048 and so on.
            f->pts = encoded;
            encoded += n;
            if (int rc = avcodec_send_frame(ctx, f); rc < 0)
                return std::unexpected(Error::other("cannot encode audio: " + mediaErrorText(rc)));
            // Emptied after every frame, because an encoder with unread output may refuse the next
            // one with EAGAIN.
            if (auto drained = drain(sink); !drained) return drained;
        }
        return {};
    }

    // Makes sure swr fits the format of `in`. `layout` is a local copy that may own memory, so
    // each exit after it is filled either releases it or hands it to inLayout.
    std::expected<void, Error> configure(const AVFrame* in) {
        AVChannelLayout layout{};
        // A frame that gives just a channel count gets FFmpeg's default layout for that count,
        // taken as at least one channel, since the resampler needs a known layout.
        if (in->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || in->ch_layout.nb_channels <= 0) {
            av_channel_layout_default(&layout, std::max(1, in->ch_layout.nb_channels));
        } else if (int rc = av_channel_layout_copy(&layout, &in->ch_layout); rc < 0) {
            return std::unexpected(Error::other("cannot convert audio: " + mediaErrorText(rc)));
        }
        // Unchanged input keeps the resampler, and with it the filter state that joins one frame
        // to the next.
        if (swr != nullptr && in->sample_rate == inRate && in->format == inFormat &&
            av_channel_layout_compare(&layout, &inLayout) == 0) {
            av_channel_layout_uninit(&layout);
            return {};
        }
        if (layout.nb_channels > MediaLimits::maxAudioChannels || in->sample_rate <= 0) {
            av_channel_layout_uninit(&layout);
            return std::unexpected(Error::fromErrno(EINVAL, "audio beyond limits"));
        }
        // Freeing also sets swr to null, so the next call allocates a fresh context instead of
        // altering the old one.
        swr_free(&swr);
        int rc = swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate, &layout,
                                     static_cast<AVSampleFormat>(in->format), in->sample_rate, 0, nullptr);
        if (rc >= 0) rc = swr_init(swr);
        av_channel_layout_uninit(&inLayout);
        // A plain struct copy that hands over whatever `layout` owns; that is why the old inLayout
        // is released just before and `layout` is not released after.
        inLayout = layout;
        inRate = in->sample_rate;
        inFormat = in->format;
        if (rc < 0) {
            // A null swr fails the comparison above, so the next frame tries again, and finish()
            // skips the resampler.
            swr_free(&swr);
            return std::unexpected(Error::other("cannot convert audio: " + mediaErrorText(rc)));
        }
        return {};
    }

    // Resamples into a temporary buffer and queues the result. Null data with 0 samples asks the
    // resampler for what it still holds.
    std::expected<void, Error> convert(const std::uint8_t** data, int samples) {
        // An upper bound that includes samples held back earlier; the real count comes from
        // swr_convert. 1024 samples at 48000 Hz become about 941 at 44100.
        const int room = swr_get_out_samples(swr, samples);
        if (room < 0) return std::unexpected(Error::other("cannot convert audio"));
        if (room == 0) return {};
        std::uint8_t** out = nullptr;
        int rc =
            av_samples_alloc_array_and_samples(&out, nullptr, ctx->ch_layout.nb_channels, room, ctx->sample_fmt, 0);
        if (rc < 0) return std::unexpected(Error::other("cannot allocate audio: " + mediaErrorText(rc)));
        rc = swr_convert(swr, out, room, data, samples);
        // A short write to the queue is turned into an error, so `taken` grows only by samples
        // that were really queued.
        if (rc > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), rc) < rc) rc = AVERROR(ENOMEM);
        if (rc > 0) taken += rc;
        // The sample planes share one block that starts at out[0], and the pointer array is a
        // second one. Both are freed before rc is looked at, so the error path does not leak.
        av_freep(&out[0]);
        av_freep(&out);
        if (rc < 0) return std::unexpected(Error::other("cannot convert audio: " + mediaErrorText(rc)));
        return {};
    }
};

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
AudioEncoder::AudioEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioEncoder::AudioEncoder(AudioEncoder&&) noexcept = default;
AudioEncoder& AudioEncoder::operator=(AudioEncoder&&) noexcept = default;
AudioEncoder::~AudioEncoder() = default;

std::expected<AudioEncoder, Error> AudioEncoder::open(const AudioEncoderSettings& settings) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) return std::unexpected(Error::other("no AAC encoder"));
    if (settings.sampleRate <= 0 || settings.channels < 1 || settings.channels > 2)
        return std::unexpected(Error::fromErrno(EINVAL, "unusable audio settings"));
    auto state = std::make_unique<State>();
    state->settings = settings;
    state->ctx = avcodec_alloc_context3(codec);
    if (state->ctx == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate"));
    AVCodecContext* ctx = state->ctx;
    // FFmpeg's own AAC encoder takes planar float; the queue and the resampler output follow this
    // setting.
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = settings.sampleRate;
    ctx->time_base = AVRational{1, settings.sampleRate};
    av_channel_layout_default(&ctx->ch_layout, settings.channels);
    if (settings.bitRate > 0) ctx->bit_rate = settings.bitRate;
    ctx->thread_count = 1;
    // Puts the codec configuration into the context's extradata instead of the stream, as
    // containers like MP4 expect. It has to be set before avcodec_open2.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(ctx, codec, nullptr); rc < 0)
        return std::unexpected(Error::other("cannot open audio encoder: " + mediaErrorText(rc)));
    // 4096 samples is just the starting size; writing to the queue enlarges it when needed.
    state->fifo = av_audio_fifo_alloc(ctx->sample_fmt, settings.channels, 4096);
    if (state->fifo == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate"));
    return AudioEncoder(std::move(state));
}

std::expected<void, Error> AudioEncoder::encode(const MediaFrame& audio, const PacketSink& sink) {
    const AVFrame* in = audio.raw();
    if (in->nb_samples <= 0) return {};
    if (auto configured = state_->configure(in); !configured) return configured;
    // extended_data lists every plane, while data has room for eight, too few for planar audio
    // with more channels.
    if (auto converted = state_->convert(const_cast<const std::uint8_t**>(in->extended_data), in->nb_samples);
        !converted) {
        return converted;
    }
    return state_->pump(sink, false);
}

// Skips the resampler, since the count is already at the output rate. Zero or a negative count
// adds nothing.
std::expected<void, Error> AudioEncoder::encodeSilence(std::int64_t samples, const PacketSink& sink) {
    AVCodecContext* ctx = state_->ctx;
    while (samples > 0) {
        // Works in blocks to bound the temporary buffer: 10000 samples go in as 4096, 4096 and
        // 1808.
        const int n = static_cast<int>(std::min<std::int64_t>(samples, 4096));
        std::uint8_t** out = nullptr;
        int rc = av_samples_alloc_array_and_samples(&out, nullptr, ctx->ch_layout.nb_channels, n, ctx->sample_fmt, 0);
        if (rc < 0) return std::unexpected(Error::other("cannot allocate audio: " + mediaErrorText(rc)));
        av_samples_set_silence(out, 0, n, ctx->ch_layout.nb_channels, ctx->sample_fmt);
        const int written = av_audio_fifo_write(state_->fifo, reinterpret_cast<void**>(out), n);
        av_freep(&out[0]);
        av_freep(&out);
        if (written < n) return std::unexpected(Error::fromErrno(ENOMEM, "cannot queue silence"));
        state_->taken += n;
        samples -= n;
        if (auto pumped = state_->pump(sink, false); !pumped) return pumped;
    }
    return {};
}

std::expected<void, Error> AudioEncoder::finish(const PacketSink& sink) {
    // Null when no audio frame was ever configured, for example in a stream of pure silence.
    if (state_->swr != nullptr) {
        // The resampler's delayed samples.
        if (auto flushed = state_->convert(nullptr, 0); !flushed) return flushed;
    }
    if (auto pumped = state_->pump(sink, true); !pumped) return pumped;
    // A null frame tells the encoder that the input has ended; EOF means it had been told before,
    // which is harmless.
    const int rc = avcodec_send_frame(state_->ctx, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) return std::unexpected(Error::other("cannot encode audio: " + mediaErrorText(rc)));
    return state_->drain(sink);
}

std::int64_t AudioEncoder::samplesTaken() const { return state_->taken; }
const AudioEncoderSettings& AudioEncoder::settings() const { return state_->settings; }
// The AVCodecContext itself, still owned by State: callers must not free it or keep it longer than
// the encoder.
void* AudioEncoder::rawContext() const { return state_->ctx; }

}  // namespace tessary
