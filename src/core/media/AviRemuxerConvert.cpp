// The converting half of AviRemuxer: the MPEG-4 part 2 remux, the audio side
// file and the motion-JPEG transcoder. The reading half is AviRemuxer.cpp.
#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "core/media/AudioPump.h"
#include "core/media/AviRemuxer.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoTrackWriter.h"
#include "platform/AtomicFile.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/VideoDecoder.h"

namespace tessary::AviRemuxer {
namespace {

namespace fs = std::filesystem;

// The category handed to the log sink with each failed transcode message.
constexpr std::string_view kCategory = "AviRemux";

// The comparison is made in 64 bits, so a rate above INT32_MAX is capped and not wrapped:
// 4000000000 becomes 2147483647. Both converters use the result as the denominator of their time
// base.
std::int64_t clampedRate(std::uint32_t rate) { return std::min<std::int64_t>(rate, INT32_MAX); }

// Appends the low bytes of value, lowest first, whatever the byte order of the host: 0x1234 in 2
// bytes gives 34 12. Higher bytes are dropped silently, so a caller has to check the range first,
// as wavHeader does.
void putLE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void putText(std::vector<std::uint8_t>& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// The error_code overload reports a failed removal instead of throwing. That matters because this
// also runs in a destructor, where an escaping exception would end the process.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

RemuxError writerFailed(std::string detail) { return {RemuxError::Kind::writerFailed, std::move(detail)}; }

}  // namespace

// Only writerFailed carries a detail text; for the other kinds the name says it all.
std::string RemuxError::describe() const {
    switch (kind) {
        case Kind::writerFailed:
            return "writerFailed(" + detail + ")";
        case Kind::unreadable:
            return "unreadable";
        case Kind::noFrames:
            return "noFrames";
        case Kind::formatDescriptionFailed:
            return "formatDescriptionFailed";
        case Kind::audioFailed:
            return "audioFailed";
    }
    // The switch has no default, so a kind without a case of its own ends up here.
    return "unknown";
}

// Motion JPEG needs only the size and the codec type. MPEG-4 also needs its decoder header, taken
// from the container's extradata if there is any and otherwise cut out of the first frame. None
// means the stream can't be described, either for its size, its codec or a missing header.
std::optional<VideoFormat> makeFormatDescription(const VideoStream& stream,
                                                 std::optional<std::span<const std::uint8_t>> firstFrame) {
    // The sizes are narrowed to 32 bits just below, so anything that would not survive the cast is
    // turned away here.
    if (stream.width > INT32_MAX || stream.height > INT32_MAX || stream.width < 0 || stream.height < 0)
        return std::nullopt;
    VideoFormat format;
    format.width = static_cast<std::int32_t>(stream.width);
    format.height = static_cast<std::int32_t>(stream.height);
    if (stream.isMotionJPEG()) {
        format.codecType = "jpeg";
        return format;
    }
    if (!stream.isMPEG4()) return std::nullopt;
    if (!stream.extradata.empty()) {
        format.header = stream.extradata;
    } else {
        // The first frame matters only on this path; with extradata present the caller may pass
        // none.
        if (!firstFrame) return std::nullopt;
        auto header = extractVolHeader(*firstFrame);
        if (!header) return std::nullopt;
        format.header = std::move(*header);
    }
    if (format.header.empty()) return std::nullopt;
    format.codecType = "mp4v";
    format.esds = buildEsdsPayload(format.header);
    return format;
}

// Builds the 44 bytes that precede PCM data in a WAV file, or none when a value does not fit its
// field. For 16-bit stereo at 44100 Hz, blockAlign is 2 * (16 / 8) = 4 and byteRate is 44100 * 4 =
// 176400.
std::optional<std::vector<std::uint8_t>> wavHeader(const AudioStream& stream, std::int64_t dataBytes) {
    if (dataBytes <= 0 || stream.channels == 0 || stream.sampleRate == 0 || stream.bitsPerSample == 0)
        return std::nullopt;
    const std::uint64_t blockAlign = static_cast<std::uint64_t>(stream.channels) * (stream.bitsPerSample / 8);
    // Fewer than 8 bits per sample divide down to 0 and are refused here. The upper bound is that
    // of the 2-byte field.
    if (blockAlign == 0 || blockAlign > 0xFFFF) return std::nullopt;
    const std::uint64_t byteRate = static_cast<std::uint64_t>(stream.sampleRate) * blockAlign;
    // The RIFF size counts everything after its own 8 bytes: the 44-byte header less 8 is 36, plus
    // the data. It must fit 4 bytes, so dataBytes can be at most 4294967259.
    if (byteRate > 0xFFFFFFFFULL || static_cast<std::uint64_t>(dataBytes) + 36 > 0xFFFFFFFFULL) return std::nullopt;
    std::vector<std::uint8_t> h;
    h.reserve(44);
    putText(h, "RIFF");
    putLE(h, static_cast<std::uint64_t>(dataBytes) + 36, 4);
    putText(h, "WAVEfmt ");
    putLE(h, 16, 4);
    putLE(h, stream.formatTag, 2);
    putLE(h, stream.channels, 2);
    putLE(h, stream.sampleRate, 4);
    putLE(h, byteRate, 4);
    putLE(h, blockAlign, 2);
    putLE(h, stream.bitsPerSample, 2);
    putText(h, "data");
    putLE(h, static_cast<std::uint64_t>(dataBytes), 4);
    return h;
}

// Joins the stream's chunks in memory and writes them as one file in scratchDir, with a WAV header
// for PCM and as they are for MP3. None when there is no audio data, the format is neither of
// these, or the write fails. On success the caller has to remove the file.
std::optional<fs::path> writeAudio(const AviBytes& bytes, ByteRange movi, const AudioStream& stream,
                                   const fs::path& scratchDir) {
    const auto chunks = audioChunks(bytes, movi, stream.streamIndex);
    if (chunks.empty()) return std::nullopt;
    std::int64_t total = 0;
    for (const ByteRange& c : chunks) total += c.size();
    std::string payload;
    // An upper estimate: total also counts chunks that the loop below skips, so payload can end up
    // shorter.
    payload.reserve(static_cast<std::size_t>(total));
    for (const ByteRange& c : chunks) {
        // A chunk reaching past the end of the file is left out, and the later ones are still
        // tried.
        if (c.end > bytes.size()) continue;
        const auto data = bytes.bytes(c.begin, c.size());
        payload.append(data.begin(), data.end());
    }
    if (payload.empty()) return std::nullopt;
    std::string content;
    fs::path target;
    if (stream.isPCM()) {
        // The header is sized from the bytes really collected, not from total, so skipped chunks
        // don't make it claim more data than follows.
        const auto header = wavHeader(stream, static_cast<std::int64_t>(payload.size()));
        if (!header) return std::nullopt;
        target = scratchDir / (ScratchSpace::tempName() + ".wav");
        content.assign(header->begin(), header->end());
        content += payload;
    } else if (stream.isMP3()) {
        target = scratchDir / (ScratchSpace::tempName() + ".mp3");
        content = std::move(payload);
    } else {
        return std::nullopt;
    }
    if (!AtomicFile::write(target, content)) return std::nullopt;
    return target;
}

// Copies the compressed MPEG-4 frames into a new MP4 without decoding them, and puts the audio in
// a file beside it. The two are joined later by composition. On success both files belong to the
// caller, and discard removes them.
std::expected<Remuxed, RemuxError> remux(const fs::path& from, const Probe& probe, const fs::path& scratchDir) {
    const auto bytes = AviBytes::file(from);
    if (!bytes) return std::unexpected(RemuxError{RemuxError::Kind::unreadable, {}});
    const Layout layout = parseTopLevel(*bytes);
    if (!layout.movi || !layout.idx1) return std::unexpected(RemuxError{RemuxError::Kind::unreadable, {}});
    const auto frames = parseIndex(*bytes, *layout.idx1, *layout.movi, probe.video.streamIndex);
    if (frames.empty()) return std::unexpected(RemuxError{RemuxError::Kind::noFrames, {}});
    // An empty first frame is passed on as none, which fails the description only when the stream
    // has no extradata either.
    const auto first = frameData(*bytes, frames.front());
    const auto format =
        makeFormatDescription(probe.video, first.empty() ? std::nullopt : std::optional(std::span(first)));
    if (!format || format->codecType != "mp4v")
        return std::unexpected(RemuxError{RemuxError::Kind::formatDescriptionFailed, {}});

    const fs::path video = scratchDir / (ScratchSpace::tempName() + ".mp4");
    auto output = MediaOutput::create(video, MediaOutput::Container::mp4);
    if (!output) return std::unexpected(writerFailed("init: " + output.error().describe()));
    // One tick is 1/rate second and a frame lasts scale ticks. With rate 30000 and scale 1001,
    // frame 2 starts at tick 2002, about 0.067 s.
    const MediaRational timeBase{1, clampedRate(probe.video.rate)};
    const auto stream = output->addMpeg4VideoStream(format->header, format->width, format->height, timeBase);
    if (!stream) return std::unexpected(writerFailed("canAdd"));
    if (auto started = output->start(); !started)
        return std::unexpected(writerFailed("startWriting: " + started.error().describe()));
    const std::int64_t scale = probe.video.scale;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        // An index entry pointing outside the file yields empty data rather than a read out of
        // bounds.
        const auto data =
            f.offset < 0 || f.offset + f.length > bytes->size() ? std::vector<std::uint8_t>{} : frameData(*bytes, f);
        auto packet = MediaPacket::copyOf(data);
        if (!packet) return std::unexpected(writerFailed("sample #" + std::to_string(i)));
        // The time comes from the frame's place in the index, not from a count of good frames, so
        // one bad entry does not shift those after it.
        packet->setTiming(static_cast<std::int64_t>(i) * scale, scale);
        packet->setKeyframe(f.isKeyframe);
        if (auto written = output->write(*stream, *packet, timeBase); !written)
            return std::unexpected(writerFailed("append #" + std::to_string(i) + ": " + written.error().describe()));
    }
    if (auto finished = output->finish(); !finished)
        return std::unexpected(writerFailed("finish: " + finished.error().describe()));

    Remuxed result{video, std::nullopt};
    if (probe.audio) {
        result.audio = writeAudio(*bytes, *layout.movi, *probe.audio, scratchDir);
        if (!result.audio) {
            // The video was finished above, so the output no longer removes it by itself and it
            // has to be deleted here.
            removeQuietly(video);
            return std::unexpected(RemuxError{RemuxError::Kind::audioFailed, {}});
        }
    }
    return result;
}

// Copies both streams into one MOV without re-encoding. Without audio it returns the remuxed
// video's own path and makes no new file, so the caller must not discard the remuxed files while
// that result is still needed.
std::optional<fs::path> composition(const Remuxed& remuxed, const fs::path& scratchDir) {
    if (!remuxed.audio) return remuxed.video;
    auto video = MediaInput::open(remuxed.video);
    auto audio = MediaInput::open(*remuxed.audio);
    if (!video || !audio) return std::nullopt;
    auto firstOf = [](const MediaInput& input, MediaKind kind) -> std::optional<int> {
        for (const MediaStreamInfo& s : input.streams()) {
            if (s.kind == kind) return s.index;
        }
        return std::nullopt;
    };
    const auto v = firstOf(*video, MediaKind::video);
    const auto a = firstOf(*audio, MediaKind::audio);
    const auto videoLength = video->durationSeconds();
    const auto audioLength = audio->durationSeconds();
    if (!v || !a || !videoLength || !audioLength) return std::nullopt;
    // Applied to the audio alone: with 10.0 s of video and 10.5 s of audio, audio packets starting
    // at 10.0 s or later are read but not written.
    const double end = std::min(*videoLength, *audioLength);
    const fs::path target = scratchDir / (ScratchSpace::tempName() + ".mov");
    auto output = MediaOutput::create(target, MediaOutput::Container::mov);
    if (!output) return std::nullopt;
    const auto outVideo = output->addCopyStream(*video, *v);
    const auto outAudio = output->addCopyStream(*audio, *a);
    if (!outVideo || !outAudio || !output->start()) return std::nullopt;
    video->selectStreams({*v});
    audio->selectStreams({*a});
    // The stream index found above serves as the position in streams(), here and for the audio.
    const MediaRational videoBase = video->streams()[static_cast<std::size_t>(*v)].timeBase;
    const MediaRational audioBase = audio->streams()[static_cast<std::size_t>(*a)].timeBase;
    // Both inputs are read in step, by time, so the muxer never has to hold
    // one whole stream back.
    MediaPacket videoPacket;
    MediaPacket audioPacket;
    bool videoLeft = video->readPacket(videoPacket) == MediaInput::ReadResult::packet;
    bool audioLeft = audio->readPacket(audioPacket) == MediaInput::ReadResult::packet;
    // Decode time comes first because packets are stored in decode order; presentation time stands
    // in when it is missing, and 0 when both are. Seconds make the two differing time bases
    // comparable.
    auto seconds = [](const MediaPacket& p, const MediaRational& base) {
        return static_cast<double>(p.dts().value_or(p.pts().value_or(0))) * base.value();
    };
    while (videoLeft || audioLeft) {
        // Video goes first on a tie, and whichever input remains is drained once the other has run
        // out.
        const bool takeVideo =
            videoLeft && (!audioLeft || seconds(videoPacket, videoBase) <= seconds(audioPacket, audioBase));
        if (takeVideo) {
            if (!output->write(*outVideo, videoPacket, videoBase)) return std::nullopt;
            videoLeft = video->readPacket(videoPacket) == MediaInput::ReadResult::packet;
        } else {
            if (seconds(audioPacket, audioBase) < end && !output->write(*outAudio, audioPacket, audioBase))
                return std::nullopt;
            audioLeft = audio->readPacket(audioPacket) == MediaInput::ReadResult::packet;
        }
    }
    if (!output->finish()) return std::nullopt;
    return target;
}

// Removes both files of a remux; one that is already gone is no error.
void discard(const Remuxed& remuxed) {
    removeQuietly(remuxed.video);
    if (remuxed.audio) removeQuietly(*remuxed.audio);
}

namespace {

// The frame rate keeps the source's rate/scale fraction, such as 30000/1001, while the time base
// is the finer 1/rate unit. The bit rate follows from the quality alone.
VideoEncoderSettings motionJPEGSettings(int width, int height, VideoQuality quality, MediaRational timeBase,
                                        const Probe& probe, const EncoderLane& lane) {
    VideoEncoderSettings settings;
    settings.codec = VideoEncoderSettings::Codec::hevc;
    settings.width = width;
    settings.height = height;
    settings.bitRate = targetBitrate(quality);
    settings.timeBase = timeBase;
    settings.frameRate = {probe.video.rate, probe.video.scale};
    settings.threads = std::max(1, lane.threads);
    settings.speed = lane.speed;
    return settings;
}

// Decodes the indexed frames and writes each at the time its place in the
// index gives it, carrying the audio along; the writer's first refusal, if
// any.
std::optional<std::string> writeFrames(const AviBytes& bytes, const std::vector<Frame>& frames, std::int64_t scale,
                                       MediaRational timeBase, VideoDecoder& decoder, VideoTrackWriter& writer,
                                       std::optional<AudioPump>& audio) {
    std::optional<std::string> refusal;
    for (std::size_t i = 0; i < frames.size() && !refusal; ++i) {
        const Frame& f = frames[i];
        const auto data =
            f.offset < 0 || f.offset + f.length > bytes.size() ? std::vector<std::uint8_t>{} : frameData(bytes, f);
        auto packet = MediaPacket::copyOf(data);
        if (!packet) continue;
        // With rate 25 and scale 1, frame 3 lasts from 3/25 to 4/25, that is 0.12 to 0.16 s.
        const MediaTime time = MediaTime::fromUnits(static_cast<std::int64_t>(i) * scale, 1, timeBase.den);
        const MediaTime until = MediaTime::fromUnits(static_cast<std::int64_t>(i + 1) * scale, 1, timeBase.den);
        packet->setTiming(static_cast<std::int64_t>(i) * scale, scale);
        // A frame that does not decode is skipped and leaves a gap: times
        // follow the frame's place in the index.
        (void)decoder.decode(*packet, [&](MediaFrame&& picture) {
            // The callback uses this packet's time, so it relies on the picture arriving during
            // this decode call. Only the first refusal is kept; it also ends the outer loop.
            if (!refusal && !writer.write(picture, time, until)) refusal = "append #" + std::to_string(i);
            return true;
        });
        // Audio advances to the end of this frame even when the frame gave no picture, so the two
        // tracks stay close together in the output.
        if (audio) audio->pumpUntil(until.seconds());
    }
    return refusal;
}

void logFailedTranscode(const LogSink& log, const VideoTrackWriter& writer, std::size_t frameCount,
                        const std::optional<std::string>& refusal, bool audioBad) {
    if (!log) return;
    // A refusal by the writer is named ahead of bad audio when both apply. If neither does, as
    // when no frame decoded, the count and the writer's own error are what remains to tell why.
    log(LogLevel::error, kCategory,
        "avi MJPEG 转码失败：写入 " + std::to_string(writer.written()) + "/" + std::to_string(frameCount) +
            " 帧 失败=" + (refusal ? "writerFailed(" + *refusal + ")" : std::string(audioBad ? "audioFailed" : "nil")) +
            " writer=" + (writer.lastError() ? writer.lastError()->describe() : "nil"));
}

}  // namespace

// Re-encodes the frames as HEVC in an MP4 and returns its path, or none on failure. The audio
// passes through a temporary side file, which is gone again by the time this returns.
std::optional<fs::path> transcodeMotionJPEG(const fs::path& from, const Probe& probe, VideoQuality quality,
                                            const fs::path& scratchDir, const MotionJPEGOptions& options) {
    const auto bytes = AviBytes::file(from);
    if (!bytes) return std::nullopt;
    const Layout layout = parseTopLevel(*bytes);
    if (!layout.movi || !layout.idx1) return std::nullopt;
    const auto frames = parseIndex(*bytes, *layout.idx1, *layout.movi, probe.video.streamIndex);
    if (frames.empty()) return std::nullopt;
    // Capped in 64 bits before narrowing, so a huge width can't wrap to a negative int.
    const int sourceWidth = static_cast<int>(std::min<std::int64_t>(probe.video.width, INT32_MAX));
    const int sourceHeight = static_cast<int>(std::min<std::int64_t>(probe.video.height, INT32_MAX));
    const auto [width, height] = targetSize(sourceWidth, sourceHeight, quality);

    const fs::path target = scratchDir / (ScratchSpace::tempName() + ".mp4");
    // The side file goes on every way out, the output on every way but
    // success (MediaOutput removes itself unless finished).
    std::optional<fs::path> sideFile;
    // Declared after sideFile, so its reference is still valid when it runs, and before the output
    // and the pump, so both are destroyed before the file is removed.
    struct SideFileGuard {
        std::optional<fs::path>& file;
        ~SideFileGuard() {
            if (file) removeQuietly(*file);
        }
    } guard{sideFile};
    if (probe.audio) {
        sideFile = writeAudio(*bytes, *layout.movi, *probe.audio, scratchDir);
        if (!sideFile) return std::nullopt;
    }
    auto output = MediaOutput::create(target, MediaOutput::Container::mp4);
    if (!output) return std::nullopt;
    const MediaRational timeBase{1, clampedRate(probe.video.rate)};
    // The video track and then the audio pump are attached to the output before start() is called
    // below.
    auto writer = VideoTrackWriter::open(
        *output, motionJPEGSettings(width, height, quality, timeBase, probe, options.lane), "hvc1", 0);
    if (!writer) return std::nullopt;
    auto decoder = VideoDecoder::open("mjpeg", {}, timeBase, 1);
    if (!decoder) return std::nullopt;
    // The audio policy of this converter is the tolerant transcoder's: the
    // source rate within bounds, at most two channels.
    std::optional<AudioPump> audio;
    if (sideFile) {
        auto pump = AudioPump::make(*sideFile, *output);
        // The result has two layers, and both must hold a value before the pump can be moved out.
        if (!pump || !*pump) return std::nullopt;
        audio = std::move(**pump);
    }
    if (!output->start()) return std::nullopt;

    const auto refusal = writeFrames(*bytes, frames, probe.video.scale, timeBase, *decoder, *writer, audio);
    // Runs even after a refused frame, and before the audio is judged on the next line.
    if (audio) audio->finish();
    // Audio that was there but added nothing to the output counts as a failure, not as a silent
    // video.
    const bool audioBad = audio && (audio->wasRefused() || audio->appended() == 0);
    // The order matters: the writer is finished only if it refused nothing and holds at least one
    // picture. A source whose frames all fail to decode therefore fails here.
    const bool finishedVideo = !refusal && writer->written() > 0 && writer->finish().has_value();
    if (!finishedVideo || audioBad) {
        logFailedTranscode(options.log, *writer, frames.size(), refusal, audioBad);
        return std::nullopt;
    }
    if (!output->finish()) return std::nullopt;
    return target;
}

}  // namespace tessary::AviRemuxer
