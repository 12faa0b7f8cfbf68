/*
 * Compresses pictures to HEVC or H.264 through libx265 or libx264. open() checks the settings,
 * translates them into context fields and encoder options, and yields an encoder only if FFmpeg
 * opens with them. encode() notes the picture's duration under its time stamp, sends the picture
 * and drains; drain() finds the duration again by the packet's time stamp and passes the packet to
 * the sink. Pictures therefore need distinct time stamps, and finish() must come last to get the
 * packets still held back.
 */
#include "platform/media/VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <climits>
#include <iterator>
#include <map>
#include <string>

namespace tessary {

struct VideoEncoder::State {
    VideoEncoderSettings settings;
    AVCodecContext* ctx = nullptr;
    // Durations of the pictures in flight by their time stamp; the encoder
    // does not carry them through.
    std::map<std::int64_t, std::int64_t> durations;
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { avcodec_free_context(&ctx); }

    // Passes on packets until the encoder wants another picture or has reached its end. A sink
    // that returns false makes this fail.
    std::expected<void, Error> drain(const PacketSink& sink) {
        for (;;) {
            MediaPacket packet;
            const int rc = avcodec_receive_packet(ctx, packet.raw());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return std::unexpected(Error::other("cannot encode video: " + mediaErrorText(rc)));
            AVPacket* p = packet.raw();
            if (auto it = durations.find(p->pts); it != durations.end()) {
                if (it->second > 0) p->duration = it->second;
                // Drops this entry and those with earlier time stamps, which keeps the map small:
                // with entries at 0, 512 and 1024, a packet at 512 leaves only 1024.
                durations.erase(durations.begin(), std::next(it));
            }
            if (!sink(packet)) return std::unexpected(Error::other("video packet not written"));
        }
    }
};

VideoEncoder::VideoEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoEncoder::VideoEncoder(VideoEncoder&&) noexcept = default;
VideoEncoder& VideoEncoder::operator=(VideoEncoder&&) noexcept = default;
VideoEncoder::~VideoEncoder() = default;

std::expected<VideoEncoder, Error> VideoEncoder::open(const VideoEncoderSettings& settings) {
    const bool hevc = settings.codec == VideoEncoderSettings::Codec::hevc;
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (codec == nullptr) return std::unexpected(Error::other(hevc ? "no libx265 encoder" : "no libx264 encoder"));
    // 4:2:0 halves the chroma planes both ways, so odd sizes are refused: 1919x1080 fails,
    // 1920x1080 passes. Ten bits pass for HEVC only, and the time base must fit the int casts
    // further down.
    if (settings.width < 2 || settings.height < 2 || settings.width % 2 != 0 || settings.height % 2 != 0 ||
        !settings.timeBase.isPositive() || settings.timeBase.num > INT_MAX || settings.timeBase.den > INT_MAX ||
        (settings.bitDepth != 8 && (settings.bitDepth != 10 || !hevc)) || settings.keyframeInterval < 0) {
        return std::unexpected(Error::fromErrno(EINVAL, "unusable encoder settings"));
    }
    if (const auto& c = settings.color;
        c && (c->primaries < 0 || c->primaries >= AVCOL_PRI_NB || c->transfer < 0 || c->transfer >= AVCOL_TRC_NB ||
              c->matrix < 0 || c->matrix >= AVCOL_SPC_NB)) {
        return std::unexpected(Error::fromErrno(EINVAL, "unknown colour description"));
    }
    auto state = std::make_unique<State>();
    state->settings = settings;
    state->ctx = avcodec_alloc_context3(codec);
    if (state->ctx == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate"));
    AVCodecContext* ctx = state->ctx;
    const int threads = settings.threads > 0 ? settings.threads : 1;
    ctx->width = settings.width;
    ctx->height = settings.height;
    ctx->pix_fmt = settings.bitDepth == 10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{static_cast<int>(settings.timeBase.num), static_cast<int>(settings.timeBase.den)};
    ctx->bit_rate = settings.bitRate;
    // Without a frame rate the encoders derive one from the time base (a
    // 1/15360 base reads as 15360 pictures a second) and starve every
    // picture of bits.
    const bool rateUsable = settings.frameRate.isPositive() && settings.frameRate.num <= INT_MAX &&
                            settings.frameRate.den <= INT_MAX && settings.frameRate.value() <= 1000.0;
    // At 3000000 bits a second, 30 pictures a second leave 100000 bits each, while 15360 would
    // leave about 195. A rate that is not positive, does not fit ints or exceeds 1000 becomes
    // 30/1.
    ctx->framerate =
        rateUsable ? AVRational{static_cast<int>(settings.frameRate.num), static_cast<int>(settings.frameRate.den)}
                   : AVRational{30, 1};
    ctx->thread_count = threads;
    ctx->max_b_frames = settings.allowFrameReordering ? -1 : 0;
    // FFmpeg takes a gop_size of 0 as intra only, so a 0 in the settings must not be copied.
    if (settings.keyframeInterval > 0) ctx->gop_size = settings.keyframeInterval;
    if (const auto& color = settings.color) {
        ctx->color_primaries = static_cast<AVColorPrimaries>(color->primaries);
        ctx->color_trc = static_cast<AVColorTransferCharacteristic>(color->transfer);
        ctx->colorspace = static_cast<AVColorSpace>(color->matrix);
        ctx->color_range = AVCOL_RANGE_MPEG;
    }
    // Parameter sets go into the sample description (hvcC, avcC).
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.speed.c_str(), 0);
    if (!settings.profile.empty()) av_dict_set(&options, "profile", settings.profile.c_str(), 0);
    // libx264 takes its profile as a ceiling and writes the lowest one the
    // stream fits; the 8x8 transform (on from the "fast" presets on) makes
    // a High stream at every speed.
    if (!hevc && settings.profile == "high") av_dict_set(&options, "x264-params", "8x8dct=1", 0);
    if (hevc) {
        // libx265 sizes its own thread pool; "pools" bounds it to our share.
        std::string params = "log-level=error:pools=" + std::to_string(threads);
        if (!settings.allowFrameReordering) params += ":bframes=0";
        // With 4 threads and no reordering the string is "log-level=error:pools=4:bframes=0". The
        // dictionary copies it, so params may go out of scope before the open.
        av_dict_set(&options, "x265-params", params.c_str(), 0);
    }
    const int rc = avcodec_open2(ctx, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed ahead of
    // the error check, for both outcomes.
    av_dict_free(&options);
    if (rc < 0) return std::unexpected(Error::other("cannot open video encoder: " + mediaErrorText(rc)));
    return VideoEncoder(std::move(state));
}

std::expected<void, Error> VideoEncoder::encode(const MediaFrame& picture, std::int64_t pts, std::int64_t duration,
                                                const PacketSink& sink) {
    AVFrame* frame = picture.raw();
    // Writes into the caller's frame, although the picture is passed as const.
    frame->pts = pts;
    // A decoded picture may still carry the type it had in its source; clearing it lets the
    // encoder choose instead of being told to repeat it.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    state_->durations[pts] = duration;
    int rc = avcodec_send_frame(state_->ctx, frame);
    if (rc == AVERROR(EAGAIN)) {
        if (auto drained = state_->drain(sink); !drained) return drained;
        rc = avcodec_send_frame(state_->ctx, frame);
    }
    if (rc < 0) return std::unexpected(Error::other("cannot encode video: " + mediaErrorText(rc)));
    return state_->drain(sink);
}

std::expected<void, Error> VideoEncoder::finish(const PacketSink& sink) {
    // A null frame starts the flush; AVERROR_EOF means it has already begun, so finish() may be
    // repeated, but a later encode() fails.
    const int rc = avcodec_send_frame(state_->ctx, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) return std::unexpected(Error::other("cannot encode video: " + mediaErrorText(rc)));
    return state_->drain(sink);
}

// The settings as requested: a thread count of 0 still reads 0 here, though the context was given
// 1.
const VideoEncoderSettings& VideoEncoder::settings() const { return state_->settings; }
void* VideoEncoder::rawContext() const { return state_->ctx; }

}  // namespace tessary
