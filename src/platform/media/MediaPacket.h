#pragma once

#include <cstdint>
#include <optional>
#include <span>

struct AVPacket;

namespace tessary {

// One compressed sample as the demuxer returns it: an owning holder of an
// FFmpeg packet. Its bytes are valid until the next read into the same
// packet. Moves only; one thread at a time.
class MediaPacket {
public:
    MediaPacket();
    MediaPacket(MediaPacket&& other) noexcept;
    MediaPacket& operator=(MediaPacket&& other) noexcept;
    MediaPacket(const MediaPacket&) = delete;
    MediaPacket& operator=(const MediaPacket&) = delete;
    ~MediaPacket();

    // A packet that shares this one's bytes (no copy) and timing, without its
    // side data; none when this packet has no data.
    [[nodiscard]] std::optional<MediaPacket> shareData() const;

    std::span<const std::uint8_t> data() const;
    int streamIndex() const;
    bool isKeyframe() const;
    // Presentation and decode time stamps and duration in the stream's time
    // base; none when the container does not know them.
    std::optional<std::int64_t> pts() const;
    std::optional<std::int64_t> dts() const;
    std::int64_t duration() const;
    // Offset of the sample in the file; none when unknown.
    std::optional<std::int64_t> filePosition() const;

    AVPacket* raw() const { return packet_; }

private:
    AVPacket* packet_ = nullptr;
};

}  // namespace tessary
