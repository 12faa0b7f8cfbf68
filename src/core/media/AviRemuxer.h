#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/media/AviBytes.h"
#include "core/model/VideoQuality.h"

namespace tessary {

// Reading AVI (RIFF) files so that the folder tools can turn them into MP4:
// the chunk layout, the one video stream and the optional audio stream, the
// frames of the legacy index and the audio chunks. Also the output size rule
// every re-encoder of the media layer shares. Stateless and synchronous;
// malformed input gives an absent or empty result, never an error.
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

// The encoded picture size for a source of width x height at `quality`: the
// short side scaled down to the preset's (never up), both sides rounded to
// the nearest integer, made even and at least 2.
[[nodiscard]] std::pair<int, int> targetSize(int width, int height, VideoQuality quality);

}  // namespace AviRemuxer
}  // namespace tessary
