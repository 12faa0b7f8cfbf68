/*
 * Writes an MP4 or QuickTime file through FFmpeg's muxer into a descriptor opened here, and
 * removes the file again unless it was completed. create() ties muxer, write buffer and descriptor
 * together, the add functions describe streams, start() writes the header, write() passes packets
 * on and finish() ends the file. The started and closed flags in State enforce that order: streams
 * and metadata are taken only before the header, packets only between start() and finish(). Bytes
 * go from the muxer into the AVIO buffer and from there through writeCallback to the descriptor.
 */
#include "platform/media/MediaOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tessary {
namespace {

constexpr int kWriteBufferSize = 256 * 1024;

// Loops because one write() may take only part of the buffer: if 100000 of 262144 bytes go out
// first, the next turn offers the remaining 162144. An interrupted call is repeated, and a write
// that takes nothing counts as EIO, so the loop cannot spin.
int writeCallback(void* opaque, std::uint8_t* buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
        done += static_cast<int>(n);
    }
    return done;
}

// The muxer seeks back to fill in sizes it learns late. AVSEEK_FORCE is only a hint and is masked
// off, as lseek would not know it; AVSEEK_SIZE asks for the file size and must leave the position
// alone.
std::int64_t seekOutput(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence);
    return at < 0 ? AVERROR(errno) : at;
}

// The first character lands in the low byte, so "avc1" gives 0x31637661. Text of any other length
// than four gives 0, which leaves the choice of tag to the muxer.
std::uint32_t tagOf(const std::string& text) {
    if (text.size() != 4) return 0;
    return MKTAG(text[0], text[1], text[2], text[3]);
}

}  // namespace

// The AVIO context holds a pointer to fd, so a State must stay at one address: it cannot be
// copied, and moving a MediaOutput moves only the unique_ptr. A moved-from MediaOutput has no
// State and may only be assigned to or destroyed.
struct MediaOutput::State {
    std::filesystem::path path;
    int fd = -1;
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    bool started = false;
    bool closed = false;
    bool indexFirst = false;
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { discard(); }

    // Frees without flushing, so finish() has to flush first. The buffer is released through
    // avio->buffer, because FFmpeg may have replaced the one create() allocated, and before the
    // context that points to it. Resetting each handle makes a second call harmless.
    void close() {
        if (format != nullptr) avformat_free_context(format);
        format = nullptr;
        if (avio != nullptr) av_freep(&avio->buffer);
        avio_context_free(&avio);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Once closed is set this does nothing, which is how a finished file survives the destructor.
    // The path is empty until create() has made the file, so nothing else is unlinked.
    void discard() {
        if (closed) return;
        close();
        closed = true;
        if (!path.empty()) ::unlink(path.c_str());
    }

    // The returned stream belongs to the muxer context. The flags are tested first because format
    // is null once closed.
    std::expected<AVStream*, Error> newStream() {
        if (started || closed) return std::unexpected(Error::fromErrno(EINVAL, "streams after the header", path));
        AVStream* st = avformat_new_stream(format, nullptr);
        if (st == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot add stream", path));
        return st;
    }

    // The parameters are copied at the time of the call, so later changes to the encoder do not
    // reach the stream. Its time base is only a proposal, which the muxer may replace in start().
    std::expected<int, Error> fromEncoder(const AVCodecContext* ctx, std::uint32_t tag) {
        auto st = newStream();
        if (!st) return std::unexpected(st.error());
        if (int rc = avcodec_parameters_from_context((*st)->codecpar, ctx); rc < 0)
            return std::unexpected(Error::other("cannot describe stream: " + mediaErrorText(rc), path));
        (*st)->codecpar->codec_tag = tag;
        (*st)->time_base = ctx->time_base;
        return (*st)->index;
    }
};

MediaOutput::MediaOutput(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaOutput::MediaOutput(MediaOutput&&) noexcept = default;
MediaOutput& MediaOutput::operator=(MediaOutput&&) noexcept = default;
MediaOutput::~MediaOutput() = default;

std::expected<MediaOutput, Error> MediaOutput::create(const std::filesystem::path& path, Container container) {
    if (!path.is_absolute()) return std::unexpected(Error::fromErrno(EINVAL, "output path is not absolute", path));
    auto state = std::make_unique<State>();
    // O_EXCL makes the call fail if the name exists, even as a link. From here on each early
    // return destroys the State, which closes and unlinks the new file.
    state->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (state->fd < 0) {
        state->closed = true;  // not ours: never removed
        return std::unexpected(Error::fromErrno(errno, "cannot create", path));
    }
    state->path = path;
    const AVOutputFormat* muxer = av_guess_format(container == Container::mp4 ? "mp4" : "mov", nullptr, nullptr);
    if (muxer == nullptr) return std::unexpected(Error::other("no muxer", path));
    if (int rc = avformat_alloc_output_context2(&state->format, muxer, nullptr, nullptr); rc < 0)
        return std::unexpected(Error::other("cannot create muxer: " + mediaErrorText(rc), path));
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kWriteBufferSize));
    if (buffer == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path));
    // On success the context takes over the buffer; until then it must be freed here. The missing
    // read callback makes this output only.
    state->avio = avio_alloc_context(buffer, kWriteBufferSize, 1, &state->fd, nullptr, writeCallback, seekOutput);
    if (state->avio == nullptr) {
        av_free(buffer);
        return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate", path));
    }
    state->format->pb = state->avio;
    // Tells FFmpeg that the I/O context is the caller's, so that State::close() frees it.
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return MediaOutput(std::move(state));
}

std::expected<int, Error> MediaOutput::addStream(const VideoEncoder& encoder, const std::string& tag,
                                                 int rotationDegrees) {
    auto index = state_->fromEncoder(static_cast<const AVCodecContext*>(encoder.rawContext()), tagOf(tag));
    // Whole turns need no matrix: 360 % 360 is 0, while 90 goes on to get one.
    if (!index || rotationDegrees % 360 == 0) return index;
    AVStream* st = state_->format->streams[*index];
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    if (matrix == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot add rotation", state_->path));
    // FFmpeg reads back the opposite of the angle it is given, so the
    // clockwise turn goes in as it is.
    av_display_rotation_set(matrix, static_cast<double>(rotationDegrees));
    return index;
}

std::expected<int, Error> MediaOutput::addStream(const AudioEncoder& encoder) {
    return state_->fromEncoder(static_cast<const AVCodecContext*>(encoder.rawContext()), 0);
}

std::expected<int, Error> MediaOutput::addCopyStream(const MediaInput& input, int streamIndex) {
    const auto* source = static_cast<const AVStream*>(input.rawStream(streamIndex));
    if (source == nullptr) return std::unexpected(Error::fromErrno(EINVAL, "no such stream", input.path()));
    auto st = state_->newStream();
    if (!st) return std::unexpected(st.error());
    if (int rc = avcodec_parameters_copy((*st)->codecpar, source->codecpar); rc < 0)
        return std::unexpected(Error::other("cannot describe stream: " + mediaErrorText(rc), state_->path));
    // The source container's tag may mean nothing in this one.
    (*st)->codecpar->codec_tag = 0;
    (*st)->time_base = source->time_base;
    return (*st)->index;
}

std::expected<int, Error> MediaOutput::addMpeg4VideoStream(std::span<const std::uint8_t> configuration, int width,
                                                           int height, MediaRational timeBase) {
    // AVRational holds ints, so larger time base values are refused here rather than cut by the
    // casts below. The configuration may have at most 1048576 bytes.
    if (configuration.size() > (1U << 20) || width <= 0 || height <= 0 || !timeBase.isPositive() ||
        timeBase.num > INT_MAX || timeBase.den > INT_MAX) {
        return std::unexpected(Error::fromErrno(EINVAL, "unusable MPEG-4 stream", state_->path));
    }
    auto st = state_->newStream();
    if (!st) return std::unexpected(st.error());
    AVCodecParameters* par = (*st)->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MPEG4;
    par->width = width;
    par->height = height;
    if (!configuration.empty()) {
        // FFmpeg requires zeroed padding behind extradata, which extradata_size does not count.
        // The memory comes from its allocator because the stream parameters own and free it.
        par->extradata = static_cast<std::uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate"));
        std::memcpy(par->extradata, configuration.data(), configuration.size());
        par->extradata_size = static_cast<int>(configuration.size());
    }
    (*st)->time_base = AVRational{static_cast<int>(timeBase.num), static_cast<int>(timeBase.den)};
    return (*st)->index;
}

// Repeated calls add up, and a key given again replaces its earlier value. After the header the
// call is ignored without an error.
void MediaOutput::setMetadata(const std::map<std::string, std::string>& tags) {
    if (state_->started || state_->closed) return;
    for (const auto& [key, value] : tags) av_dict_set(&state_->format->metadata, key.c_str(), value.c_str(), 0);
}

void MediaOutput::setIndexFirst(bool first) {
    if (!state_->started && !state_->closed) state_->indexFirst = first;
}

std::expected<void, Error> MediaOutput::start() {
    if (state_->closed || state_->started)
        return std::unexpected(Error::fromErrno(EINVAL, "not writable", state_->path));
    AVDictionary* options = nullptr;
    if (state_->indexFirst) {
        // The muxer writes through our descriptor but reopens the file by
        // this name to shift the media data behind the index.
        av_freep(&state_->format->url);
        state_->format->url = av_strdup(state_->path.c_str());
        if (state_->format->url == nullptr) return std::unexpected(Error::fromErrno(ENOMEM, "cannot allocate"));
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    // FFmpeg takes out the options it used and leaves the rest in the dictionary, so it is freed
    // whatever the result.
    const int rc = avformat_write_header(state_->format, &options);
    av_dict_free(&options);
    if (rc < 0) return std::unexpected(Error::other("cannot write header: " + mediaErrorText(rc), state_->path));
    // Set only after success, since finish() may write a trailer only behind a written header.
    state_->started = true;
    return {};
}

// A call refused by the checks leaves the packet as it was. Once it reaches the muxer the packet
// comes back blank, even on failure, so a caller that needs the data again must call shareData()
// first.
std::expected<void, Error> MediaOutput::write(int stream, MediaPacket& packet, MediaRational timeBase) {
    if (!state_->started || state_->closed || stream < 0 ||
        static_cast<unsigned>(stream) >= state_->format->nb_streams || !timeBase.isPositive() ||
        timeBase.num > INT_MAX || timeBase.den > INT_MAX) {
        return std::unexpected(Error::fromErrno(EINVAL, "packet not writable", state_->path));
    }
    AVPacket* p = packet.raw();
    p->stream_index = stream;
    // The target is read from the stream each time because the header may have changed it: a pts
    // of 1 in 1/25 becomes 512 in 1/12800.
    av_packet_rescale_ts(p, AVRational{static_cast<int>(timeBase.num), static_cast<int>(timeBase.den)},
                         state_->format->streams[stream]->time_base);
    // The byte offset in the source file means nothing in this one.
    p->pos = -1;
    if (int rc = av_interleaved_write_frame(state_->format, p); rc < 0)
        return std::unexpected(Error::other("cannot write packet: " + mediaErrorText(rc), state_->path));
    return {};
}

std::expected<void, Error> MediaOutput::finish() {
    if (!state_->started || state_->closed)
        return std::unexpected(Error::fromErrno(EINVAL, "not started", state_->path));
    int rc = av_write_trailer(state_->format);
    if (rc >= 0) {
        // Bytes may still sit in the buffer after the trailer, and the context remembers write
        // errors, so its error field is read after the flush. fsync then reports what fails only
        // on the way to the disk.
        avio_flush(state_->avio);
        rc = state_->avio->error;
    }
    if (rc >= 0 && ::fsync(state_->fd) != 0) rc = AVERROR(errno);
    if (rc < 0) {
        state_->discard();
        return std::unexpected(Error::other("cannot finish file: " + mediaErrorText(rc), state_->path));
    }
    // close() rather than discard(), and then the flag, so that the file is kept.
    state_->close();
    state_->closed = true;
    return {};
}

void MediaOutput::discard() { state_->discard(); }

const std::filesystem::path& MediaOutput::path() const { return state_->path; }

}  // namespace tessary
