/*
 * Opens a media file with FFmpeg's demuxer, which reads through callbacks on a file opened here,
 * and hands out stream descriptions, packets and seeks. open() checks the index, connects the
 * callbacks, lets FFmpeg analyse the streams and copies what it found into plain values. The
 * callbacks and the packet calls share one IoSource, with its position and deadline. Opening runs
 * against one fixed deadline; reads and seeks afterwards draw on a common time budget, and once
 * that is spent they fail without reaching the demuxer.
 */
#include "platform/media/MediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/media/MediaLimits.h"
#include "platform/media/MovieIndexCheck.h"
#include "platform/media/RandomAccessFile.h"

namespace tessary {
namespace {

// Containers a user's video comes in. Playlists, image sequences, raw
// streams and every demuxer that opens further files or URLs are left out.
constexpr const char* kAllowedDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,avi,matroska,webm,mpegts,mpeg,flv,asf,wav,mp3,aac,ogg";
constexpr int kReadBufferSize = 64 * 1024;

using Clock = std::chrono::steady_clock;

// What the FFmpeg callbacks get as `opaque`. FFmpeg keeps its address, so it must not move: it
// lives inside the heap-allocated State, which stays in place when a MediaInput is moved.
struct IoSource {
    RandomAccessFile file;
    // The read position is kept here because readAt takes an explicit offset; reads advance it and
    // seeks set it.
    std::int64_t position = 0;
    // When the demuxer's current call must give up: its reads fail from
    // then on, and FFmpeg's own loops ask interrupted().
    Clock::time_point deadline = Clock::time_point::max();

    bool pastDeadline() const { return Clock::now() > deadline; }
};

// A nonzero answer makes FFmpeg's blocking loops give up with AVERROR_EXIT, the same code the two
// callbacks below return.
int interrupted(void* opaque) { return static_cast<const IoSource*>(opaque)->pastDeadline() ? 1 : 0; }

// Fills the buffer from the current position; fewer bytes than asked for is a normal result.
int readCallback(void* opaque, std::uint8_t* buffer, int size) {
    auto* io = static_cast<IoSource*>(opaque);
    if (io->pastDeadline()) return AVERROR_EXIT;
    if (size <= 0) return 0;
    auto got =
        io->file.readAt(static_cast<std::uint64_t>(io->position), std::span(buffer, static_cast<std::size_t>(size)));
    // An error without a code becomes EIO, since AVERROR(0) is 0 and would not look like a
    // failure.
    if (!got) return AVERROR(got.error().code != 0 ? got.error().code : EIO);
    // FFmpeg expects the end of the file as AVERROR_EOF, not as a read of 0 bytes.
    if (*got == 0) return AVERROR_EOF;
    io->position += static_cast<std::int64_t>(*got);
    return static_cast<int>(*got);
}

std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<IoSource*>(opaque);
    if (io->pastDeadline()) return AVERROR_EXIT;
    const auto size = io->file.size();
    // A flag bit that FFmpeg may add to `whence`; left in, it would match none of the cases below.
    whence &= ~AVSEEK_FORCE;
    // A question about the file's size, which must leave the position alone.
    if (whence == AVSEEK_SIZE) return size ? static_cast<std::int64_t>(*size) : AVERROR(ENOSYS);
    std::int64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = io->position;
            break;
        case SEEK_END:
            if (!size) return AVERROR(EINVAL);
            base = static_cast<std::int64_t>(*size);
            break;
        default:
            return AVERROR(EINVAL);
    }
    // Checked before adding, as signed overflow is undefined. From position 100, an offset of -150
    // would give -50 and is refused, with the position still at 100. A target beyond the end is
    // accepted.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    io->position = base + offset;
    return io->position;
}

// Demuxers that would follow a reference to another file ask here; nothing
// outside the opened file is ever read.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// Spells a codec tag with its lowest byte first: 0x31637661 gives "avc1". Bytes that are not
// printable ASCII become '?', and a tag of 0 gives an empty string.
std::string tagText(std::uint32_t tag) {
    if (tag == 0) return {};
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return out;
}

// The clockwise turn a player has to apply: 0, 90, 180 or 270. A stream without a display matrix
// gives 0.
int rotationOf(const AVStream* st) {
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix == nullptr) return 0;
    const double angle = av_display_rotation_get(matrix);
    // A matrix that cannot be inverted yields NaN, which must not reach lround.
    if (!std::isfinite(angle)) return 0;
    // FFmpeg gives the counter-clockwise angle; normalise to a clockwise
    // quarter turn.
    long turn = std::lround(-angle / 90.0) % 4;
    // The remainder keeps its sign in C++: 90 degrees counter-clockwise gives -1, which becomes 3
    // and so 270 clockwise.
    if (turn < 0) turn += 4;
    return static_cast<int>(turn * 90);
}

// Copies what callers need out of FFmpeg's stream, so the result does not depend on the demuxer's
// memory. Missing times stay empty; an unknown frame count or bit rate becomes 0.
MediaStreamInfo describe(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    MediaStreamInfo info;
    info.index = st->index;
    info.trackId = st->id;
    info.kind = par->codec_type == AVMEDIA_TYPE_VIDEO   ? MediaKind::video
                : par->codec_type == AVMEDIA_TYPE_AUDIO ? MediaKind::audio
                                                        : MediaKind::other;
    info.codecName = avcodec_get_name(par->codec_id);
    info.codecTag = par->codec_tag;
    info.codecTagText = tagText(par->codec_tag);
    info.isDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
    info.isAttachedPicture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    info.timeBase = {st->time_base.num, st->time_base.den};
    info.averageFrameRate = {st->avg_frame_rate.num, st->avg_frame_rate.den};
    info.realFrameRate = {st->r_frame_rate.num, st->r_frame_rate.den};
    if (st->start_time != AV_NOPTS_VALUE) info.startTime = st->start_time;
    if (st->duration != AV_NOPTS_VALUE) info.duration = st->duration;
    info.frameCount = st->nb_frames > 0 ? st->nb_frames : 0;
    info.bitRate = par->bit_rate > 0 ? par->bit_rate : 0;
    info.width = par->width;
    info.height = par->height;
    info.rotationDegrees = rotationOf(st);
    // The container's value (MP4 'pasp') wins over the bitstream's.
    const AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    info.pixelAspect = {sar.num, sar.den};
    info.sampleRate = par->sample_rate;
    info.channels = par->ch_layout.nb_channels;
    // Says that this FFmpeg build has a decoder for the codec, not that it will accept this
    // stream.
    info.hasDecoder = avcodec_find_decoder(par->codec_id) != nullptr;
    if (par->extradata != nullptr && par->extradata_size > 0) {
        info.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    }
    info.colorPrimaries = par->color_primaries;
    info.colorTransfer = par->color_trc;
    info.colorMatrix = par->color_space;
    if (info.kind == MediaKind::video) {
        // Such a stream is marked, not refused, so the file's other streams stay usable. The
        // product is taken in 64 bits, because two large ints could overflow.
        info.oversized = par->width < 0 || par->height < 0 || par->width > MediaLimits::maxDimension ||
                         par->height > MediaLimits::maxDimension ||
                         static_cast<std::int64_t>(par->width) * par->height > MediaLimits::maxPixels;
    } else if (info.kind == MediaKind::audio) {
        info.oversized = info.channels > MediaLimits::maxAudioChannels || info.sampleRate < 0;
    }
    return info;
}

// The demuxer's time for a file's packets: MediaLimits' floor, a second per
// second of its duration and a second per MiB (each up to a week).
Clock::duration readingTime(std::int64_t durationMicroseconds, std::uint64_t bytes) {
    constexpr std::int64_t kWeek = 7LL * 24 * 3600;
    // An unknown duration adds nothing. AV_TIME_BASE is a million, so the division turns
    // microseconds into whole seconds.
    const std::int64_t seconds = durationMicroseconds == AV_NOPTS_VALUE || durationMicroseconds <= 0
                                     ? 0
                                     : std::min<std::int64_t>(durationMicroseconds / AV_TIME_BASE, kWeek);
    // Shifting by 20 bits counts whole MiB. A file of 300 MiB that lasts 90 seconds gets 390
    // seconds on top of the floor.
    const auto mebibytes = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes >> 20, kWeek));
    return std::chrono::seconds(MediaLimits::readFloorSeconds + seconds + mebibytes);
}

// AVERROR_EXIT is what the callbacks return after the deadline. It becomes ETIMEDOUT, so that
// isBeyondMediaBounds() can tell a timeout from a damaged file.
Error openFailure(int code, const std::string& what, const std::filesystem::path& path) {
    if (code == AVERROR_EXIT) return Error::fromErrno(ETIMEDOUT, "the demuxer took too long", path.string());
    return Error::other(what + mediaErrorText(code), path.string());
}

}  // namespace

std::string mediaErrorText(int code) {
    // Zeroed first, so the text is terminated whatever av_strerror writes; for codes it does not
    // know it writes a generic message.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// ETIMEDOUT stands for a deadline or budget that ran out. open() passes on the code of the index
// check unchanged, so a code of EFBIG from there is recognised as well.
bool isBeyondMediaBounds(const Error& error) { return error.code == EFBIG || error.code == ETIMEDOUT; }

struct MediaInput::State {
    std::filesystem::path path;
    IoSource io;
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    std::vector<MediaStreamInfo> streams;
    std::string formatName;
    std::map<std::string, std::string> metadata;
    std::optional<Error> lastError;
    // The demuxer's time for the packets, and what it has used of it.
    Clock::duration readBudget{};
    Clock::duration readSpent{};

    explicit State(RandomAccessFile file) : io{std::move(file)} {}

    // Runs one demuxer call within what is left of the read budget; false,
    // with lastError set, once the budget is used up.
    template <typename Call>
    bool withinBudget(Call&& call) {
        // The result tells whether the call ran, not whether it succeeded; `call` reports its own
        // outcome through what it captures.
        if (readSpent >= readBudget) {
            lastError = Error::fromErrno(ETIMEDOUT, "the demuxer took too long", path.string());
            return false;
        }
        const auto started = Clock::now();
        // With a budget of 60 seconds and 45 used, this call may take 15. The time between calls
        // is not counted.
        io.deadline = started + (readBudget - readSpent);
        call();
        // A call can run somewhat past its deadline before it notices; the spent time then exceeds
        // the budget and the next call is refused above.
        readSpent += Clock::now() - started;
        io.deadline = Clock::time_point::max();
        return true;
    }
    // The order matters: the format context still refers to avio, and avio to io, so they go in
    // that order, with io destroyed after this body. Closing the format leaves avio alone because
    // of AVFMT_FLAG_CUSTOM_IO. The buffer is freed through avio, since FFmpeg may have replaced
    // the one allocated in open().
    ~State() {
        avformat_close_input(&format);
        if (avio != nullptr) av_freep(&avio->buffer);
        avio_context_free(&avio);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

MediaInput::MediaInput(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaInput::MediaInput(MediaInput&&) noexcept = default;
MediaInput& MediaInput::operator=(MediaInput&&) noexcept = default;
MediaInput::~MediaInput() = default;

std::expected<MediaInput, Error> MediaInput::open(const std::filesystem::path& path) { return open(path, Options{}); }

std::expected<MediaInput, Error> MediaInput::open(const std::filesystem::path& path, Options options) {
    // FFmpeg would print its complaints about every damaged user file on
    // standard error; failures reach callers as values instead.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so this also silences FFmpeg used elsewhere in
    // it. once_flag makes it happen a single time, even with several threads opening files.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (!path.is_absolute())
        return std::unexpected(Error::fromErrno(EINVAL, "media path is not absolute", path.string()));
    auto file = RandomAccessFile::open(path);
    if (!file) return std::unexpected(file.error());
    // The demuxer sizes its index by the tables before anything can stop
    // it, so they are looked at first.
    if (auto checked = MovieIndexCheck::check(*file); !checked)
        return std::unexpected(Error::fromErrno(checked.error().code, checked.error().message, path.string()));
    auto state = std::make_unique<State>(std::move(*file));
    state->path = path;

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferSize));
    if (buffer == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path.string()));
    // The 0 and the null write callback make this a read-only context. Until the call succeeds the
    // buffer is still ours, hence the av_free below; afterwards State's destructor frees it.
    state->avio = avio_alloc_context(buffer, kReadBufferSize, 0, &state->io, readCallback, nullptr, seekInput);
    if (state->avio == nullptr) {
        av_free(buffer);
        return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path.string()));
    }
    state->format = avformat_alloc_context();
    if (state->format == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path.string()));
    state->format->pb = state->avio;
    // Tells FFmpeg that pb is supplied by the caller and must not be closed by it.
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    state->format->io_open = refuseNestedOpen;
    state->format->interrupt_callback = {interrupted, &state->io};
    // One deadline for both opening and stream analysis, set before either can read.
    state->io.deadline = Clock::now() + std::chrono::seconds(MediaLimits::openSeconds);
    // Packets then come as the container stores them, neither split or joined by parsers nor with
    // missing values worked out.
    if (options.rawSamples) state->format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;

    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "protocol_whitelist", "file", 0);
    // Restricts probing to the listed demuxers, so a file in another format fails to open whatever
    // its name says.
    av_dict_set(&dict, "format_whitelist", kAllowedDemuxers, 0);
    // The URL only names the file in FFmpeg's messages; the bytes come from
    // the descriptor opened above.
    const std::string url = "file:" + path.string();
    int rc = avformat_open_input(&state->format, url.c_str(), nullptr, &dict);
    av_dict_free(&dict);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        state->format = nullptr;
        return std::unexpected(openFailure(rc, "cannot open media: ", path));
    }

    // Stream analysis may open decoders; they get the picture-size cap.
    const unsigned count = state->format->nb_streams;
    // avformat_find_stream_info takes one dictionary per stream known at this point. The count is
    // saved because the analysis can add streams, and the cleanup must match the array.
    std::vector<AVDictionary*> perStream(count, nullptr);
    for (auto*& d : perStream) {
        av_dict_set_int(&d, "max_pixels", MediaLimits::maxPixels, 0);
        av_dict_set_int(&d, "threads", 1, 0);
    }
    rc = avformat_find_stream_info(state->format, count > 0 ? perStream.data() : nullptr);
    // FFmpeg leaves the options it did not use in the dictionaries, so they are freed here before
    // the result is checked.
    for (auto*& d : perStream) av_dict_free(&d);
    if (rc < 0) return std::unexpected(openFailure(rc, "cannot read media streams: ", path));
    // Opening is over. From here withinBudget() sets a deadline for each call, and the time spent
    // so far is not charged to the read budget.
    state->io.deadline = Clock::time_point::max();
    // The caller's own limit wins. Otherwise the budget follows duration and size, with an
    // unreadable size counting as 0 bytes.
    state->readBudget = options.readTime ? Clock::duration(*options.readTime)
                                         : readingTime(state->format->duration, state->io.file.size().value_or(0));

    state->formatName = state->format->iformat && state->format->iformat->name ? state->format->iformat->name : "";
    // Reads nb_streams afresh, to include streams found during the analysis.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        state->streams.push_back(describe(state->format->streams[i]));
    const AVDictionaryEntry* tag = nullptr;
    // Each call continues after the entry passed in, until null ends the walk. emplace keeps the
    // first value if a key occurs twice.
    while ((tag = av_dict_get(state->format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        if (tag->key != nullptr && tag->value != nullptr) state->metadata.emplace(tag->key, tag->value);
    return MediaInput(std::move(state));
}

const std::vector<MediaStreamInfo>& MediaInput::streams() const { return state_->streams; }
const std::string& MediaInput::formatName() const { return state_->formatName; }
const std::filesystem::path& MediaInput::path() const { return state_->path; }
const std::map<std::string, std::string>& MediaInput::metadata() const { return state_->metadata; }
std::optional<double> MediaInput::durationSeconds() const {
    const std::int64_t d = state_->format->duration;
    // Zero counts as unknown too. The value is in microseconds: 12500000 gives 12.5 seconds.
    if (d == AV_NOPTS_VALUE || d <= 0) return std::nullopt;
    return static_cast<double>(d) / AV_TIME_BASE;
}

const std::optional<Error>& MediaInput::lastError() const { return state_->lastError; }

// Replaces the earlier choice instead of adding to it. An empty list discards the packets of every
// stream, and indexes that do not exist are ignored.
void MediaInput::selectStreams(const std::vector<int>& indexes) {
    for (unsigned i = 0; i < state_->format->nb_streams; ++i) {
        bool wanted = false;
        for (int w : indexes) wanted = wanted || w == static_cast<int>(i);
        state_->format->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

MediaInput::ReadResult MediaInput::readPacket(MediaPacket& packet) {
    // Lets the caller reuse one packet in a loop: av_read_frame does not release what the packet
    // held before.
    av_packet_unref(packet.raw());
    int rc = 0;
    // withinBudget() has already set lastError when it returns false.
    if (!state_->withinBudget([&] { rc = av_read_frame(state_->format, packet.raw()); })) return ReadResult::error;
    if (rc == 0) return ReadResult::packet;
    if (rc == AVERROR_EOF) return ReadResult::end;
    // Stays set after a later read succeeds, so lastError() is meaningful right after a read that
    // returned ReadResult::error.
    state_->lastError = rc == AVERROR_EXIT
                            ? Error::fromErrno(ETIMEDOUT, "the demuxer took too long", state_->path.string())
                            : Error::other("cannot read media: " + mediaErrorText(rc), state_->path.string());
    return ReadResult::error;
}

// `timestamp` is in the time base of the chosen stream. Seeking draws on the same budget as
// reading; once that is spent, `found` stays false and lastError holds the timeout.
bool MediaInput::seekToKeyframe(int streamIndex, std::int64_t timestamp) {
    if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= state_->format->nb_streams) return false;
    bool found = false;
    (void)state_->withinBudget([&] {
        found = av_seek_frame(state_->format, streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) >= 0 ||
                // No keyframe at or before the time (it lies before the
                // first): the nearest one.
                avformat_seek_file(state_->format, streamIndex, std::numeric_limits<std::int64_t>::min(), timestamp,
                                   std::numeric_limits<std::int64_t>::max(), 0) >= 0;
    });
    return found;
}

// The AVStream itself, owned by the format context: valid while this input lives, and not to be
// freed. An index out of range gives null.
void* MediaInput::rawStream(int index) const {
    if (index < 0 || static_cast<unsigned>(index) >= state_->format->nb_streams) return nullptr;
    return state_->format->streams[index];
}

}  // namespace tessary
