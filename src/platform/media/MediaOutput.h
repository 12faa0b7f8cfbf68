#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/Error.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaPacket.h"
#include "platform/media/VideoEncoder.h"

namespace tessary {

// A new MP4 or QuickTime file being written: an owning holder of FFmpeg's
// muxer over a file this holder creates itself (exclusively, never through a
// link), so that no existing file is ever overwritten. Streams are added,
// then start() writes the header, packets follow, and finish() completes the
// file. A file that was not finished is removed when the holder goes away
// or discard() is called. One thread at a time.
class MediaOutput {
public:
    enum class Container : std::uint8_t { mp4, mov };

    [[nodiscard]] static std::expected<MediaOutput, Error> create(const std::filesystem::path& path,
                                                                  Container container);

    MediaOutput(MediaOutput&&) noexcept;
    MediaOutput& operator=(MediaOutput&&) noexcept;
    ~MediaOutput();

    // A stream fed by `encoder`, tagged `tag` ("hvc1", "avc1"; empty for
    // the muxer's default) and shown turned `rotationDegrees` clockwise.
    [[nodiscard]] std::expected<int, Error> addStream(const VideoEncoder& encoder, const std::string& tag,
                                                      int rotationDegrees);
    [[nodiscard]] std::expected<int, Error> addStream(const AudioEncoder& encoder);
    // A stream whose packets are copied unchanged from `input`'s stream.
    [[nodiscard]] std::expected<int, Error> addCopyStream(const MediaInput& input, int streamIndex);
    // An MPEG-4 part 2 video stream copied from elsewhere (an AVI file):
    // its configuration (VOL header), picture size and time base.
    [[nodiscard]] std::expected<int, Error> addMpeg4VideoStream(std::span<const std::uint8_t> configuration, int width,
                                                                int height, MediaRational timeBase);

    // Container tags written with the header (MediaInput::metadata()); the
    // muxer keeps those its container has a place for.
    void setMetadata(const std::map<std::string, std::string>& tags);
    // Puts the index (moov) before the media data, so that a player can
    // start before the whole file has arrived. The muxer does this at
    // finish() by reading the file again through its name, so the file must
    // lie in a folder that no one else can write (PrivateTempDir).
    void setIndexFirst(bool first);

    [[nodiscard]] std::expected<void, Error> start();
    // Writes `packet` (time stamps in `timeBase`) to stream `stream`.
    [[nodiscard]] std::expected<void, Error> write(int stream, MediaPacket& packet, MediaRational timeBase);
    // Writes the trailer and closes the file; the file is kept.
    [[nodiscard]] std::expected<void, Error> finish();
    // Closes and removes the file.
    void discard();

    const std::filesystem::path& path() const;

private:
    struct State;
    explicit MediaOutput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessary
