#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/media/AviBytes.h"
#include "core/media/EncoderLane.h"
#include "core/model/VideoQuality.h"
#include "core/support/SystemLog.h"

namespace tessary {

// AVI (RIFF) files turned into MP4 for the folder tools. The reader: the
// chunk layout, the one video stream and the optional audio stream, the
// frames of the legacy index and the audio chunks; malformed input gives an
// absent or empty result, never an error. The remuxer copies MPEG-4 part 2
// frames unchanged into a new MP4 and writes the audio beside it (WAV or
// MP3); the motion-JPEG transcoder re-encodes to HEVC with AAC audio. Also
// the output size rule every re-encoder of the media layer shares.
//
// Stateless; every call is synchronous on the caller's thread and owns what
// it opens. The converters write only new files into the caller's scratch
// folder and leave none behind when they fail.
namespace AviRemuxer {

inline constexpr std::int64_t maxFileBytes = 2'147'483'648LL;

struct VideoStream {
    std::string fourCC;  // upper-cased
    std::int64_t width = 0;
    std::int64_t height = 0;  // magnitude of the stored (possibly top-down) height
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::vector<std::uint8_t> extradata;
    std::int64_t streamIndex = 0;

    double frameRate() const { return scale == 0 ? 0.0 : static_cast<double>(rate) / scale; }
    bool isMotionJPEG() const;
    bool isMPEG4() const;
    bool operator==(const VideoStream&) const = default;
};

struct AudioStream {
    static constexpr std::uint16_t pcmTag = 1;
    static constexpr std::uint16_t floatTag = 3;
    static constexpr std::uint16_t mp3Tag = 0x55;

    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t bitsPerSample = 0;
    std::int64_t streamIndex = 0;

    bool isMP3() const { return formatTag == mp3Tag; }
    bool isPCM() const { return formatTag == pcmTag || formatTag == floatTag; }
    bool isSupported() const { return isPCM() || isMP3(); }
    bool operator==(const AudioStream&) const = default;
};

struct Probe {
    VideoStream video;
    std::optional<AudioStream> audio;
    std::int64_t frameCount = 0;
    double duration = 0;
    bool operator==(const Probe&) const = default;
};

struct Frame {
    std::int64_t offset = 0;  // of the payload, past the chunk header
    std::int64_t length = 0;
    bool isKeyframe = false;
    bool operator==(const Frame&) const = default;
};

struct ByteRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t size() const { return end - begin; }
    bool operator==(const ByteRange&) const = default;
};

struct StreamPair {
    std::optional<VideoStream> video;
    std::optional<AudioStream> audio;
};

struct Layout {
    std::vector<StreamPair> streams;
    std::optional<ByteRange> movi;  // the "movi" list's contents after its type
    std::optional<ByteRange> idx1;  // the index chunk's body
};

// The file's probe: one motion-JPEG or MPEG-4 part 2 video stream with
// frames in the legacy index, at most one PCM or MP3 audio stream, a
// positive duration, at most maxFileBytes.
[[nodiscard]] std::optional<Probe> probe(const std::filesystem::path& path);
[[nodiscard]] std::optional<Probe> probe(const AviBytes& bytes);
// The probed video stream's frames; none when there are none.
[[nodiscard]] std::optional<std::vector<Frame>> videoFrames(const std::filesystem::path& path, const Probe& probe);

[[nodiscard]] Layout parseTopLevel(const AviBytes& bytes);
[[nodiscard]] std::optional<std::pair<ByteRange, ByteRange>> sections(const AviBytes& bytes);
[[nodiscard]] std::vector<Frame> parseIndex(const AviBytes& bytes, ByteRange idx1, ByteRange movi,
                                            std::int64_t streamIndex);
[[nodiscard]] std::vector<std::uint8_t> frameData(const AviBytes& bytes, const Frame& frame);
[[nodiscard]] std::vector<ByteRange> audioChunks(const AviBytes& bytes, ByteRange movi, std::int64_t streamIndex);

// The MPEG-4 part 2 configuration (VOL header) at the start of a frame:
// the bytes before its first frame or group start code.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> extractVolHeader(std::span<const std::uint8_t> frame);
// The "esds" box payload describing an MPEG-4 part 2 stream with `header`.
[[nodiscard]] std::vector<std::uint8_t> buildEsdsPayload(std::span<const std::uint8_t> header);
// An MPEG-4 descriptor: tag, length in four 7-bit groups, payload.
[[nodiscard]] std::vector<std::uint8_t> descriptor(std::uint8_t tag, std::span<const std::uint8_t> payload);

// What a decoder or a stream copy needs to know of the video stream: codec
// "jpeg" or "mp4v", the picture size and, for MPEG-4 part 2, the VOL header
// and the esds payload built from it.
struct VideoFormat {
    std::string codecType;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> esds;
    bool operator==(const VideoFormat&) const = default;
};

// For motion JPEG: the size alone. For MPEG-4 part 2: the stream's own
// configuration bytes, else the VOL header at the start of the first frame;
// none without one. None for any other code.
[[nodiscard]] std::optional<VideoFormat> makeFormatDescription(const VideoStream& stream,
                                                               std::optional<std::span<const std::uint8_t>> firstFrame);

struct RemuxError {
    enum class Kind : std::uint8_t { writerFailed, unreadable, noFrames, formatDescriptionFailed, audioFailed };
    Kind kind = Kind::unreadable;
    std::string detail;  // for writerFailed: "init: ...", "canAdd", "sample #3", ...
    std::string describe() const;
    bool operator==(const RemuxError&) const = default;
};

// The files of a remux; the caller removes them with discard().
struct Remuxed {
    std::filesystem::path video;                 // MP4 holding the frames
    std::optional<std::filesystem::path> audio;  // WAV or MP3 beside it
    bool operator==(const Remuxed&) const = default;
};

// Copies the MPEG-4 part 2 frames of `probe`'s video stream into a new MP4
// in `scratchDir` and writes its audio stream (if any) into a side file.
// The first frame that cannot be written ends the remux; nothing is left.
[[nodiscard]] std::expected<Remuxed, RemuxError> remux(const std::filesystem::path& from, const Probe& probe,
                                                       const std::filesystem::path& scratchDir);
// One QuickTime file in `scratchDir` joining the video and, when there is
// one, the audio file (cut to the shorter of the two), for the converters
// that take one input; the video file itself when there is no audio. The
// caller removes a joined file. None when a step fails.
[[nodiscard]] std::optional<std::filesystem::path> composition(const Remuxed& remuxed,
                                                               const std::filesystem::path& scratchDir);
// Removes both files; errors are ignored.
void discard(const Remuxed& remuxed);

// The 44-byte WAV header for PCM or float audio of `stream` with
// `dataBytes` bytes of payload; none for values a header cannot hold.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> wavHeader(const AudioStream& stream, std::int64_t dataBytes);
// The audio chunks of `stream` as a WAV file (PCM, float) or a raw MP3 file
// in `scratchDir`; none when there is no audio, the format is another or
// the file cannot be written.
[[nodiscard]] std::optional<std::filesystem::path> writeAudio(const AviBytes& bytes, ByteRange movi,
                                                              const AudioStream& stream,
                                                              const std::filesystem::path& scratchDir);

struct MotionJPEGOptions {
    EncoderLane lane = EncoderLane::share(1);
    // Receives the "AviRemux" diagnostic lines.
    LogSink log = SystemLog::sink();
};

// Decodes every motion-JPEG frame, scales it to the preset's size and
// encodes HEVC (hvc1) into a new MP4 in `scratchDir`, with the audio as AAC
// (source rate within 8 to 48 kHz, else 44.1 kHz; at most two channels).
// Frames that do not decode are skipped and leave a gap. None on any
// failure, with no file left.
[[nodiscard]] std::optional<std::filesystem::path> transcodeMotionJPEG(const std::filesystem::path& from,
                                                                       const Probe& probe, VideoQuality quality,
                                                                       const std::filesystem::path& scratchDir,
                                                                       const MotionJPEGOptions& options = {});

// The encoded picture size for a source of width x height at `quality`: the
// short side scaled down to the preset's (never up), both sides rounded to
// the nearest integer, made even and at least 2.
[[nodiscard]] std::pair<int, int> targetSize(int width, int height, VideoQuality quality);

}  // namespace AviRemuxer
}  // namespace tessary
