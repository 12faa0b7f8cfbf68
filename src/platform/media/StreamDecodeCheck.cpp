#include "platform/media/StreamDecodeCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <memory>

#include "platform/media/MediaInput.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/MediaPacket.h"

namespace tessary::StreamDecodeCheck {
namespace {

struct Decoder {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }

    // Frames ready now; an error of the decoder ends the check.
    std::expected<std::int64_t, int> drain() {
        std::int64_t frames = 0;
        for (;;) {
            const int rc = avcodec_receive_frame(ctx, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return frames;
            if (rc < 0) return std::unexpected(rc);
            av_frame_unref(frame);
            ++frames;
        }
    }
};

}  // namespace

std::expected<std::int64_t, Error> decodeToEnd(const std::filesystem::path& path, int streamIndex, std::stop_token stop,
                                               int threads) {
    auto input = MediaInput::open(path);
    if (!input) return std::unexpected(input.error());
    const auto& streams = input->streams();
    if (streamIndex < 0 || static_cast<std::size_t>(streamIndex) >= streams.size()) {
        return std::unexpected(Error::fromErrno(EINVAL, "no such stream", path.string()));
    }
    const MediaStreamInfo& info = streams[static_cast<std::size_t>(streamIndex)];
    if (info.kind == MediaKind::other)
        return std::unexpected(Error::fromErrno(EINVAL, "not a media stream", path.string()));
    if (info.oversized) return std::unexpected(Error::fromErrno(EFBIG, "stream beyond limits", path.string()));

    const auto* st = static_cast<const AVStream*>(input->rawStream(streamIndex));
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) return std::unexpected(Error::other("no decoder for " + info.codecName, path.string()));
    Decoder decoder;
    decoder.ctx = avcodec_alloc_context3(codec);
    decoder.frame = av_frame_alloc();
    if (decoder.ctx == nullptr || decoder.frame == nullptr) {
        return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path.string()));
    }
    int rc = avcodec_parameters_to_context(decoder.ctx, st->codecpar);
    if (rc >= 0) {
        decoder.ctx->thread_count = threads > 1 && info.kind == MediaKind::video ? threads : 1;
        decoder.ctx->max_pixels = MediaLimits::maxPixels;
        decoder.ctx->pkt_timebase = st->time_base;
        rc = avcodec_open2(decoder.ctx, codec, nullptr);
    }
    if (rc < 0) return std::unexpected(Error::other("cannot open decoder: " + mediaErrorText(rc), path.string()));

    const auto decodeFailure = [&](int code) {
        return std::unexpected(Error::other("cannot decode: " + mediaErrorText(code), path.string()));
    };
    input->selectStreams({streamIndex});
    MediaPacket packet;
    std::int64_t frames = 0;
    for (;;) {
        if (stop.stop_requested()) return std::unexpected(Error::fromErrno(ECANCELED, "stopped", path.string()));
        const auto read = input->readPacket(packet);
        if (read == MediaInput::ReadResult::error) return std::unexpected(*input->lastError());
        if (read == MediaInput::ReadResult::end) break;
        if (packet.streamIndex() != streamIndex) continue;
        rc = avcodec_send_packet(decoder.ctx, packet.raw());
        if (rc < 0 && rc != AVERROR(EAGAIN)) return decodeFailure(rc);
        auto got = decoder.drain();
        if (!got) return decodeFailure(got.error());
        frames += *got;
    }
    rc = avcodec_send_packet(decoder.ctx, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) return decodeFailure(rc);
    auto got = decoder.drain();
    if (!got) return decodeFailure(got.error());
    return frames + *got;
}

}  // namespace tessary::StreamDecodeCheck
