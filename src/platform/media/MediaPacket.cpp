/*
 * Owns one FFmpeg packet and gives read access to its bytes, time stamps and flags. Payload comes
 * in through copyOf(), which copies bytes, or shareData(), which refers to the buffer another
 * packet holds. Moving leaves the source with a null packet; the getters answer that with empty or
 * neutral values, whereas the setters need a packet that still holds one.
 */
#include "platform/media/MediaPacket.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace tessary {

MediaPacket::MediaPacket() : packet_(av_packet_alloc()) {
    if (packet_ == nullptr) throw std::bad_alloc();
}

MediaPacket::MediaPacket(MediaPacket&& other) noexcept : packet_(std::exchange(other.packet_, nullptr)) {}

MediaPacket& MediaPacket::operator=(MediaPacket&& other) noexcept {
    // Without this test a self-move would free the packet it is about to keep.
    if (this != &other) {
        av_packet_free(&packet_);
        packet_ = std::exchange(other.packet_, nullptr);
    }
    return *this;
}

MediaPacket::~MediaPacket() { av_packet_free(&packet_); }

std::optional<MediaPacket> MediaPacket::copyOf(std::span<const std::uint8_t> bytes) {
    // FFmpeg adds padding to the size in an int, so the limit leaves room for it.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return std::nullopt;
    MediaPacket packet;
    if (av_new_packet(packet.packet_, static_cast<int>(bytes.size())) < 0) return std::nullopt;
    std::memcpy(packet.packet_->data, bytes.data(), bytes.size());
    return packet;
}

// Decode time equals presentation time, which fits only streams whose pictures are not reordered.
void MediaPacket::setTiming(std::int64_t pts, std::int64_t duration) {
    packet_->pts = pts;
    packet_->dts = pts;
    packet_->duration = duration;
}

void MediaPacket::setKeyframe(bool keyframe) {
    if (keyframe) {
        packet_->flags |= AV_PKT_FLAG_KEY;
    } else {
        packet_->flags &= ~AV_PKT_FLAG_KEY;
    }
}

// Takes another reference to the payload and copies the timing and flags. Side data is dropped
// from the new packet only.
std::optional<MediaPacket> MediaPacket::shareData() const {
    if (packet_ == nullptr || packet_->data == nullptr || packet_->size <= 0) return std::nullopt;
    MediaPacket copy;
    if (av_packet_ref(copy.packet_, packet_) < 0) return std::nullopt;
    av_packet_free_side_data(copy.packet_);
    return copy;
}

// The view is valid only while this packet keeps its buffer.
std::span<const std::uint8_t> MediaPacket::data() const {
    if (packet_ == nullptr || packet_->data == nullptr || packet_->size <= 0) return {};
    return {packet_->data, static_cast<std::size_t>(packet_->size)};
}

int MediaPacket::streamIndex() const { return packet_ ? packet_->stream_index : -1; }

bool MediaPacket::isKeyframe() const { return packet_ && (packet_->flags & AV_PKT_FLAG_KEY) != 0; }

std::optional<std::int64_t> MediaPacket::pts() const {
    // FFmpeg marks a missing time stamp with a reserved value, which must not enter arithmetic.
    if (packet_ == nullptr || packet_->pts == AV_NOPTS_VALUE) return std::nullopt;
    return packet_->pts;
}

std::optional<std::int64_t> MediaPacket::dts() const {
    if (packet_ == nullptr || packet_->dts == AV_NOPTS_VALUE) return std::nullopt;
    return packet_->dts;
}

std::int64_t MediaPacket::duration() const { return packet_ ? packet_->duration : 0; }

std::optional<std::int64_t> MediaPacket::filePosition() const {
    if (packet_ == nullptr || packet_->pos < 0) return std::nullopt;
    return packet_->pos;
}

// A decoder configuration that changes midstream travels as side data. The view points into the
// packet, and packets from shareData() carry none.
std::span<const std::uint8_t> MediaPacket::newConfiguration() const {
    if (packet_ == nullptr) return {};
    std::size_t size = 0;
    const std::uint8_t* data = av_packet_get_side_data(packet_, AV_PKT_DATA_NEW_EXTRADATA, &size);
    if (data == nullptr || size == 0) return {};
    return {data, size};
}

}  // namespace tessary
