#include "platform/media/StreamDecodeCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "platform/media/MediaInput.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/MediaPacket.h"

namespace tessary::StreamDecodeCheck {
namespace {

constexpr int kMostSkippedInARow = 1024;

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

    // Frames ready now, each handed to `seen` (which may be empty); an error
    // of the decoder ends the check unless skipped (the decoder stays usable
    // after one).
    template <class Seen>
    std::expected<std::int64_t, int> drain(bool skipErrors, const Seen& seen) {
        std::int64_t frames = 0;
        int skipped = 0;
        for (;;) {
            const int rc = avcodec_receive_frame(ctx, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return frames;
            // A decoder reports a lost picture once; the bound only keeps a
            // misbehaving one from holding the loop.
            if (rc < 0 && skipErrors && rc != AVERROR(ENOMEM) && ++skipped < kMostSkippedInARow) continue;
            if (rc < 0) return std::unexpected(rc);
            seen(*frame);
            av_frame_unref(frame);
            ++frames;
        }
    }
};

// Whether a strict decoder of the codec may run on frame threads. A frame
// thread whose decoder returns an error together with a picture (MPEG-4
// Part 2 does when errors are fatal) has the picture's buffer released while
// the picture stays announced, and libavcodec then aborts the process. The
// decoders known to give a picture or an error, never both, keep their
// frame threads; the others decode on slice threads, which take the
// decoder's word as it is.
bool strictFrameThreadsHold(AVCodecID codec) { return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC; }

struct Opened {
    MediaInput input;
    std::unique_ptr<Decoder> decoder;
};

// The file and a decoder for one of its streams; `strict` decoders report a
// picture they had to conceal as an error.
std::expected<Opened, Error> open(const std::filesystem::path& path, int streamIndex, int threads, bool strict) {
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
    auto decoder = std::make_unique<Decoder>();
    decoder->ctx = avcodec_alloc_context3(codec);
    decoder->frame = av_frame_alloc();
    if (decoder->ctx == nullptr || decoder->frame == nullptr) {
        return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path.string()));
    }
    int rc = avcodec_parameters_to_context(decoder->ctx, st->codecpar);
    if (rc >= 0) {
        decoder->ctx->thread_count = threads > 1 && info.kind == MediaKind::video ? threads : 1;
        decoder->ctx->max_pixels = MediaLimits::maxPixels;
        decoder->ctx->pkt_timebase = st->time_base;
        if (strict) decoder->ctx->err_recognition |= AV_EF_EXPLODE;
        if (strict && !strictFrameThreadsHold(codec->id)) decoder->ctx->thread_type = FF_THREAD_SLICE;
        rc = avcodec_open2(decoder->ctx, codec, nullptr);
    }
    if (rc < 0) return std::unexpected(Error::other("cannot open decoder: " + mediaErrorText(rc), path.string()));
    input->selectStreams({streamIndex});
    return Opened{std::move(*input), std::move(decoder)};
}

// How a decoder's complaint about one packet is taken.
enum class OnDecodeError : std::uint8_t { fail, skip };

std::expected<std::int64_t, Error> decodeStream(const std::filesystem::path& path, int streamIndex,
                                                std::stop_token stop, int threads, OnDecodeError onError) {
    auto opened = open(path, streamIndex, threads, false);
    if (!opened) return std::unexpected(opened.error());
    Decoder& decoder = *opened->decoder;
    const auto decodeFailure = [&](int code) {
        return std::unexpected(Error::other("cannot decode: " + mediaErrorText(code), path.string()));
    };
    const bool skip = onError == OnDecodeError::skip;
    const auto ignore = [](const AVFrame&) {};
    MediaPacket packet;
    std::int64_t frames = 0;
    for (;;) {
        if (stop.stop_requested()) return std::unexpected(Error::fromErrno(ECANCELED, "stopped", path.string()));
        const auto read = opened->input.readPacket(packet);
        if (read == MediaInput::ReadResult::error) return std::unexpected(*opened->input.lastError());
        if (read == MediaInput::ReadResult::end) break;
        if (packet.streamIndex() != streamIndex) continue;
        const int rc = avcodec_send_packet(decoder.ctx, packet.raw());
        if (rc < 0 && rc != AVERROR(EAGAIN) && !skip) return decodeFailure(rc);
        auto got = decoder.drain(skip, ignore);
        if (!got) return decodeFailure(got.error());
        frames += *got;
    }
    const int rc = avcodec_send_packet(decoder.ctx, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) return decodeFailure(rc);
    auto got = decoder.drain(skip, ignore);
    if (!got) return decodeFailure(got.error());
    return frames + *got;
}

}  // namespace

std::expected<std::int64_t, Error> decodeToEnd(const std::filesystem::path& path, int streamIndex, std::stop_token stop,
                                               int threads) {
    return decodeStream(path, streamIndex, std::move(stop), threads, OnDecodeError::fail);
}

std::expected<std::int64_t, Error> plainFrameCount(const std::filesystem::path& path, int streamIndex,
                                                   std::stop_token stop, int threads) {
    return decodeStream(path, streamIndex, std::move(stop), threads, OnDecodeError::skip);
}

namespace {

using Clock = std::chrono::steady_clock;

// One pass of the careful decode with `threads` decoder threads. With more
// than one, a picture comes out some packets after the one that made it and
// a refused packet may be reported at a later one: the pass tells whether
// there is damage, not reliably where. Adds its cost to `judgement`, whose
// packets it replaces.
std::expected<void, Error> judgePackets(const std::filesystem::path& path, int streamIndex, const DecodeBounds& bounds,
                                        std::optional<Clock::time_point> deadline, const std::stop_token& stop,
                                        int threads, Judgement& judgement) {
    auto opened = open(path, streamIndex, threads, true);
    if (!opened) return std::unexpected(opened.error());
    Decoder& decoder = *opened->decoder;
    std::vector<PacketVerdict> verdicts;
    std::map<std::int64_t, std::size_t> byTime;
    std::size_t pictures = 0;
    std::uint64_t bytes = 0;
    judgement.end = DecodeEnd::whole;
    const auto seen = [&](const AVFrame& frame) {
        ++pictures;
        const bool concealed = frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0;
        if (!concealed || verdicts.empty()) return;
        const auto at = frame.pts != AV_NOPTS_VALUE ? byTime.find(frame.pts) : byTime.end();
        verdicts[at != byTime.end() ? at->second : verdicts.size() - 1].damaged = true;
    };
    MediaPacket packet;
    for (;;) {
        if (stop.stop_requested()) return std::unexpected(Error::fromErrno(ECANCELED, "stopped", path.string()));
        // A decoder that never starts would otherwise be fed to the end of
        // the file, however long: what it refused so far is the verdict.
        if (pictures == 0 && (std::cmp_greater_equal(verdicts.size(), bounds.packetsWithoutPicture) ||
                              bytes >= bounds.bytesWithoutPicture)) {
            judgement.end = DecodeEnd::noPicture;
            break;
        }
        if (deadline && Clock::now() >= *deadline) {
            judgement.end = DecodeEnd::outOfTime;
            break;
        }
        const auto read = opened->input.readPacket(packet);
        if (read == MediaInput::ReadResult::end) break;
        // A file that ends early is judged on what it holds; its missing
        // part is the container check's to find.
        if (read == MediaInput::ReadResult::error) break;
        if (packet.streamIndex() != streamIndex || packet.data().empty()) continue;
        verdicts.push_back({packet.isKeyframe(), false});
        bytes += packet.data().size();
        if (const auto pts = packet.pts()) byTime[*pts] = verdicts.size() - 1;
        if (avcodec_send_packet(decoder.ctx, packet.raw()) < 0) verdicts.back().damaged = true;
        if (!decoder.drain(true, seen)) verdicts.back().damaged = true;
    }
    if (avcodec_send_packet(decoder.ctx, nullptr) >= 0) {
        // Threads may report a refused picture only as they are drained.
        if (!decoder.drain(true, seen) && threads > 1 && !verdicts.empty()) verdicts.back().damaged = true;
    }
    if (judgement.end == DecodeEnd::noPicture) {
        // Not one of them made a picture.
        for (auto& v : verdicts) v.damaged = pictures == 0 || v.damaged;
    }
    // Threads may also drop a refused picture without a word: a picture
    // short of the packets is damage somewhere. A pass cut short by the
    // clock still has pictures on their way.
    if (threads > 1 && judgement.end == DecodeEnd::whole && pictures != verdicts.size() && !verdicts.empty())
        verdicts.back().damaged = true;
    judgement.pictures += static_cast<std::int64_t>(pictures);
    judgement.bytesDecoded += bytes;
    judgement.packetsDecoded += static_cast<std::int64_t>(verdicts.size());
    judgement.packets = std::move(verdicts);
    return {};
}

}  // namespace

std::expected<Judgement, Error> judge(const std::filesystem::path& path, int streamIndex, const DecodeBounds& bounds,
                                      std::stop_token stop, int threads) {
    std::optional<Clock::time_point> deadline;
    if (bounds.time) deadline = Clock::now() + *bounds.time;
    Judgement judgement;
    // Most files are whole: a decode on every thread finds that at the
    // speed of a player. Only where it found damage is the file decoded
    // again on one thread, where a picture comes out of the packet that made
    // it, so that each fault is laid at the right packet's door. A stream no
    // decoder could start is not tried twice: every packet read is damaged
    // whatever the thread count.
    if (threads > 1) {
        auto quick = judgePackets(path, streamIndex, bounds, deadline, stop, threads, judgement);
        if (!quick && quick.error().code == ECANCELED) return std::unexpected(quick.error());
        if (quick &&
            (judgement.end != DecodeEnd::whole || std::ranges::none_of(judgement.packets, &PacketVerdict::damaged)))
            return judgement;
    }
    if (auto careful = judgePackets(path, streamIndex, bounds, deadline, stop, 1, judgement); !careful)
        return std::unexpected(careful.error());
    return judgement;
}

std::expected<std::vector<PacketVerdict>, Error> packetVerdicts(const std::filesystem::path& path, int streamIndex,
                                                                std::stop_token stop, int threads) {
    auto judged = judge(path, streamIndex, DecodeBounds{}, std::move(stop), threads);
    if (!judged) return std::unexpected(judged.error());
    return std::move(judged->packets);
}

}  // namespace tessary::StreamDecodeCheck
