#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/media/MediaPacket.h"

namespace tessary {

// A rational number as the container gives it (time bases, frame rates).
struct MediaRational {
    std::int64_t num = 0;
    std::int64_t den = 0;

    bool isPositive() const { return num > 0 && den > 0; }
    double value() const { return den != 0 ? static_cast<double>(num) / static_cast<double>(den) : 0.0; }
    bool operator==(const MediaRational&) const = default;
};

enum class MediaKind : std::uint8_t { video, audio, other };

// What the container says about one stream, copied out of the demuxer so
// that callers never see its structures.
struct MediaStreamInfo {
    int index = 0;
    std::int64_t trackId = 0;  // the container's own track number (MP4 track ID)
    MediaKind kind = MediaKind::other;
    std::string codecName;           // FFmpeg's codec name ("h264", "hevc", "mjpeg", ...)
    std::uint32_t codecTag = 0;      // the four-character code as stored, first character in the low byte
    std::string codecTagText;        // the same four characters, or empty when there is no tag
    bool isDefault = false;          // an MP4 track whose enabled flag is set, or a container's default stream
    bool isAttachedPicture = false;  // cover art, not a real video track
    MediaRational timeBase;
    MediaRational averageFrameRate;
    MediaRational realFrameRate;
    std::optional<std::int64_t> startTime;  // in timeBase
    std::optional<std::int64_t> duration;   // in timeBase
    std::int64_t frameCount = 0;            // 0 when the container does not say
    std::int64_t bitRate = 0;               // bits per second; 0 when the container does not say
    int width = 0;
    int height = 0;
    int rotationDegrees = 0;    // clockwise turn to apply when showing, 0, 90, 180 or 270
    MediaRational pixelAspect;  // width to height of one pixel; 0/1 when the file does not say
    int sampleRate = 0;
    int channels = 0;
    bool hasDecoder = false;              // FFmpeg has a decoder for the codec
    std::vector<std::uint8_t> extradata;  // the decoder configuration (avcC, hvcC, ...)
    bool oversized = false;               // beyond MediaLimits; never decoded
    // The colour description the stream carries, in ITU-T H.273 code points
    // (2 means unspecified).
    int colorPrimaries = 2;
    int colorTransfer = 2;
    int colorMatrix = 2;
};

// An opened media file: an owning holder of FFmpeg's demuxer over a file
// read with pread. Only absolute paths of regular files are opened, only
// the demuxers of real media containers are allowed, and the demuxer can
// open no other file or protocol (external data references stay closed).
// User files are untrusted: an MP4 or QuickTime file whose tables would
// make the demuxer build an index beyond MovieIndexCheck's bounds is
// refused before the demuxer sees it (EFBIG), opening is bounded by
// MediaLimits::openSeconds and the reads and seeks together by a time
// scaled to the file (ETIMEDOUT once it is used up).
// Moves only; used by one thread at a time; nothing to cancel but the
// caller's own loop over readPacket.
class MediaInput {
public:
    enum class ReadResult : std::uint8_t { packet, end, error };

    struct Options {
        // Packets exactly as the container stores its samples: no parser
        // splits, joins or re-flags them, and no value is inferred. For
        // readers that judge the stored samples themselves.
        bool rawSamples = false;
        // How long the demuxer may work on the packets, summed over the
        // reads and seeks; by default a time scaled to the file.
        std::optional<std::chrono::milliseconds> readTime{};
    };

    // Opens and probes `path`. Fails for a relative path, a file that is not
    // regular, a container outside the allow-list, one whose index is beyond
    // bounds, or one FFmpeg cannot read in time.
    [[nodiscard]] static std::expected<MediaInput, Error> open(const std::filesystem::path& path);
    [[nodiscard]] static std::expected<MediaInput, Error> open(const std::filesystem::path& path, Options options);

    MediaInput(MediaInput&&) noexcept;
    MediaInput& operator=(MediaInput&&) noexcept;
    ~MediaInput();

    const std::vector<MediaStreamInfo>& streams() const;
    // The demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "avi", ...).
    const std::string& formatName() const;
    const std::filesystem::path& path() const;
    // The container's duration in seconds; none when it does not say.
    std::optional<double> durationSeconds() const;
    // The container's own metadata ("creation_time", "location", ...), as
    // the demuxer names them.
    const std::map<std::string, std::string>& metadata() const;

    // Reads only the streams whose indexes are given; the demuxer skips the
    // others' data where the container allows it (MP4 does).
    void selectStreams(const std::vector<int>& indexes);

    // The next packet in file order into `packet`; `end` at the end of the
    // file, `error` when the demuxer fails (lastError() says why).
    ReadResult readPacket(MediaPacket& packet);
    const std::optional<Error>& lastError() const;

    // Moves the read position to the keyframe of stream `streamIndex` at or
    // before `timestamp` (in that stream's time base), or to the nearest one
    // when none lies before it; false when the container cannot seek.
    // Decoders of the file must be flushed afterwards.
    [[nodiscard]] bool seekToKeyframe(int streamIndex, std::int64_t timestamp);

    // For decoders in this layer: the demuxer's stream parameters.
    void* rawStream(int index) const;

private:
    struct State;
    explicit MediaInput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The text of an FFmpeg error code.
std::string mediaErrorText(int code);

// True for the failures of a file the media layer will not read: an index
// beyond bounds (EFBIG) or a demuxer out of time (ETIMEDOUT).
[[nodiscard]] bool isBeyondMediaBounds(const Error& error);

}  // namespace tessary
