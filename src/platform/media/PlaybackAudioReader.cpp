/*
 * Decodes one audio stream of a file into timed blocks of interleaved 16-bit samples. open()
 * chooses the stream and prepares the decoder, then next() pulls frames through receive(), which
 * feeds packets whenever the decoder runs dry, and passes them to the resampler. seek() only moves
 * the input by keyframe and sets trimBefore; next() then drops or cuts sound until that time is
 * reached. The resampler is built from the first frame that needs it, and a seek discards it.
 */
#include "platform/media/PlaybackAudioReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/media/MediaInput.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/MediaPacket.h"
#include "platform/media/PlaybackVideoReader.h"

namespace tessary {

struct PlaybackAudioReader::State {
    MediaInput input;
    int stream = 0;
    AVStream* st = nullptr;
    AVCodecContext* ctx = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = av_frame_alloc();
    MediaPacket packet;
    int outRate = 48000;
    AVChannelLayout outLayout{};
    double origin = 0;
    bool inputEnded = false;
    // After a seek: sound before this time is dropped.
    double trimBefore = -std::numeric_limits<double>::infinity();
    // The time of the next output sample when the frames carry none.
    double nextSeconds = 0;

    explicit State(MediaInput in) : input(std::move(in)) {}
    // The free functions accept null, so a State left half built by a failed open() is released
    // here too. This body runs before the members are destroyed, so the decoder goes while the
    // input is still open.
    ~State() {
        swr_free(&swr);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        av_channel_layout_uninit(&outLayout);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Asks the decoder for a frame first and reads packets only on EAGAIN, so frames already
    // decoded come out before more input goes in. False means the stream is drained or the decoder
    // failed.
    bool receive() {
        for (;;) {
            av_frame_unref(frame);
            const int rc = avcodec_receive_frame(ctx, frame);
            if (rc == 0) return true;
            if (rc != AVERROR(EAGAIN) || inputEnded) return false;
            for (;;) {
                if (input.readPacket(packet) != MediaInput::ReadResult::packet) {
                    // The null packet switches the decoder to draining, so the frames it still
                    // holds come out in later rounds. A read error takes this path as well as the
                    // end of the file.
                    avcodec_send_packet(ctx, nullptr);
                    inputEnded = true;
                    break;
                }
                if (packet.streamIndex() != stream) continue;
                const int sent = avcodec_send_packet(ctx, packet.raw());
                if (sent == 0 || sent == AVERROR(EAGAIN)) break;
            }
        }
    }

    bool prepareResampler() {
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
            // A layout that gives only a channel count cannot be mapped to speakers, so the usual
            // layout for that count stands in, with at least one channel.
            av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
        } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
            return false;
        }
        swr_free(&swr);
        int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &in,
                                     static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (rc >= 0) rc = swr_init(swr);
        return rc >= 0;
    }

    std::optional<PlaybackAudioBlock> next() {
        while (receive()) {
            // The sample rate is a divisor below, so a frame without one has to be skipped before
            // its length is worked out.
            if (frame->sample_rate <= 0 || frame->nb_samples <= 0 ||
                frame->ch_layout.nb_channels > MediaLimits::maxAudioChannels) {
                continue;
            }
            const std::int64_t pts =
                frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            const double start =
                pts != AV_NOPTS_VALUE ? static_cast<double>(pts) * av_q2d(st->time_base) - origin : nextSeconds;
            const double length = static_cast<double>(frame->nb_samples) / frame->sample_rate;
            // Advanced before any frame is dropped, so that a following frame without a timestamp
            // still gets the right time. For example, 1024 samples at 48000 Hz move it on by about
            // 0.0213 s.
            nextSeconds = start + length;
            // A frame that ends at or before the seek target never enters the resampler.
            if (start + length <= trimBefore) continue;
            if (swr == nullptr && !prepareResampler()) return std::nullopt;
            // An upper bound on the samples per channel, counting what the resampler still holds
            // from earlier frames. The buffer is sized for it and cut down to the real count after
            // the conversion.
            const int room = swr_get_out_samples(swr, frame->nb_samples);
            if (room <= 0) continue;
            PlaybackAudioBlock block;
            block.samples.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(outLayout.nb_channels));
            std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(block.samples.data())};
            const int made =
                swr_convert(swr, out, room, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            if (made <= 0) continue;
            block.samples.resize(static_cast<std::size_t>(made) * static_cast<std::size_t>(outLayout.nb_channels));
            block.seconds = start;
            if (start < trimBefore) {
                // Rounded to whole samples per channel before multiplying by the channel count, so
                // the cut cannot swap channels. With a target of 1.0 s, a start of 0.99 s, 48000
                // Hz and stereo, 480 samples per channel go, which is 960 values.
                const auto drop = static_cast<std::size_t>(std::lround((trimBefore - start) * outRate)) *
                                  static_cast<std::size_t>(outLayout.nb_channels);
                // Nothing is left of this block, so trimBefore stays set and the next frame is
                // trimmed in turn.
                if (drop >= block.samples.size()) continue;
                block.samples.erase(block.samples.begin(), block.samples.begin() + static_cast<std::ptrdiff_t>(drop));
                block.seconds = trimBefore;
            }
            // Trimming ends with the first block handed out, and later blocks pass whole until
            // another seek.
            trimBefore = -std::numeric_limits<double>::infinity();
            return block;
        }
        return std::nullopt;
    }
};

PlaybackAudioReader::PlaybackAudioReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here because State is complete only in this file. A
// moved-from reader has a null state_, which seek() and next() dereference, so it may only be
// assigned to or destroyed.
PlaybackAudioReader::PlaybackAudioReader(PlaybackAudioReader&&) noexcept = default;
PlaybackAudioReader& PlaybackAudioReader::operator=(PlaybackAudioReader&&) noexcept = default;
PlaybackAudioReader::~PlaybackAudioReader() = default;

std::expected<PlaybackAudioReader, Error> PlaybackAudioReader::open(const std::filesystem::path& path, int outputRate,
                                                                    int outputChannels) {
    if (outputRate < 8000 || outputRate > 384000 || outputChannels < 1 || outputChannels > 8) {
        return std::unexpected(Error::fromErrno(EINVAL, "unsupported output format"));
    }
    auto input = MediaInput::open(path);
    if (!input) return std::unexpected(input.error());
    std::optional<int> index;
    for (const auto& s : input->streams()) {
        if (s.kind == MediaKind::audio && s.hasDecoder && !s.oversized) {
            index = s.index;
            if (s.isDefault) break;
        }
    }
    if (!index) return std::unexpected(Error::fromErrno(ENOENT, "no audio track", path.string()));
    auto state = std::make_unique<State>(std::move(*input));
    state->stream = *index;
    state->st = static_cast<AVStream*>(state->input.rawStream(*index));
    // The same origin the video reader uses, so that the times of sound and pictures can be
    // compared directly.
    state->origin = PlaybackVideoReader::playbackOrigin(state->input);
    state->outRate = outputRate;
    av_channel_layout_default(&state->outLayout, outputChannels);
    state->input.selectStreams({*index});
    const AVCodec* codec = avcodec_find_decoder(state->st->codecpar->codec_id);
    state->ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (state->ctx == nullptr || state->frame == nullptr) {
        return std::unexpected(Error::other("no audio decoder", path.string()));
    }
    int rc = avcodec_parameters_to_context(state->ctx, state->st->codecpar);
    if (rc >= 0) {
        // Tells the decoder the unit of the packet timestamps; it has to be set before the decoder
        // is opened.
        state->ctx->pkt_timebase = state->st->time_base;
        rc = avcodec_open2(state->ctx, codec, nullptr);
    }
    if (rc < 0) return std::unexpected(Error::other("cannot open audio decoder: " + mediaErrorText(rc), path.string()));
    return PlaybackAudioReader(std::move(state));
}

bool PlaybackAudioReader::seek(double seconds) {
    State& s = *state_;
    const double target = std::max(0.0, std::isfinite(seconds) ? seconds : 0.0);
    // Drops frames from the old position and also ends the draining state, without which a decoder
    // that reached the end would refuse new packets.
    avcodec_flush_buffers(s.ctx);
    // The resampler may hold samples from before the jump, which would otherwise sound at the new
    // position. next() builds a fresh one.
    swr_free(&s.swr);
    s.inputEnded = false;
    s.trimBefore = target;
    s.nextSeconds = target;
    // Back to file time and then to stream ticks: a target of 2.0 s with an origin of 0.5 s and a
    // time base of 1/1000 gives 2500. The clamp keeps the cast within 64 bits, since converting a
    // larger double is undefined.
    const double ts = std::floor((target + s.origin) / av_q2d(s.st->time_base));
    return s.input.seekToKeyframe(s.stream, static_cast<std::int64_t>(std::clamp(ts, -9.0e18, 9.0e18)));
}

std::optional<PlaybackAudioBlock> PlaybackAudioReader::next() { return state_->next(); }

}  // namespace tessary
