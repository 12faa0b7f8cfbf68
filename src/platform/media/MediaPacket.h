#pragma once

#include <cstdint>
#include <functional>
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

    // A packet holding a copy of `bytes`, for samples read from a container
    // outside FFmpeg (AVI frames); none when the bytes cannot be held.
    [[nodiscard]] static std::optional<MediaPacket> copyOf(std::span<const std::uint8_t> bytes);
    // Sets the presentation and decode time (equal) and the duration, in the
    // time base of the stream the packet goes to.
    void setTiming(std::int64_t pts, std::int64_t duration);
    void setKeyframe(bool keyframe);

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
    // A new decoder configuration the container announces from this sample
    // on (a change of sample description); empty when there is none.
    std::span<const std::uint8_t> newConfiguration() const;

    AVPacket* raw() const { return packet_; }

private:
    AVPacket* packet_ = nullptr;
};

// Receives encoded packets in stream order; false when the packet could not
// be written, which ends the encoder's call with an error.
using PacketSink = std::function<bool(MediaPacket& packet)>;

}  // namespace tessary
