#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/Error.h"

namespace tessary {

// Whether one audio or video stream of a file decodes from its first packet
// to its last: the check a freshly written file passes before it is handed
// to the user. Opens its own input, decodes the one stream (pictures capped
// by MediaLimits, one decoder thread unless asked for more) and drops every
// frame as soon as it is counted. Stateless; blocks the calling thread; polls the stop token per
// packet.
namespace StreamDecodeCheck {

// The number of frames the stream decoded to. Fails when the file or the
// stream cannot be opened, the stream is neither audio nor video or beyond
// the limits, the demuxer or the decoder reports an error on the way, or
// the stop token asks (ECANCELED).
[[nodiscard]] std::expected<std::int64_t, Error> decodeToEnd(const std::filesystem::path& path, int streamIndex,
                                                             std::stop_token stop = {}, int threads = 1);

// The number of frames a plain decode of the stream gives: as above, but a
// packet the decoder refuses or a picture it cannot finish is passed over,
// the way a player goes on past damage. Fails only when the file cannot be
// opened or read, or the token asks.
[[nodiscard]] std::expected<std::int64_t, Error> plainFrameCount(const std::filesystem::path& path, int streamIndex,
                                                                 std::stop_token stop = {}, int threads = 1);

// One packet of a stream as a careful decode saw it.
struct PacketVerdict {
    bool keyframe = false;
    // The decoder refused the packet or had to conceal part of its picture.
    bool damaged = false;
    bool operator==(const PacketVerdict&) const = default;
};

// How far a careful decode goes before it answers from what it read.
struct DecodeBounds {
    // A stream that gives no picture at all over this many packets with data,
    // or this many bytes of them, is taken as one no decoder can start (a
    // stream without a keyframe, a broken configuration): the packets read
    // are damaged and the rest is not read. Whichever comes first.
    std::int64_t packetsWithoutPicture = 600;
    std::uint64_t bytesWithoutPicture = std::uint64_t{64} << 20;
    // The whole check, both passes; none for no limit.
    std::optional<std::chrono::steady_clock::duration> time;
};

// How a bounded careful decode ended.
enum class DecodeEnd : std::uint8_t {
    whole,      // every packet was judged
    noPicture,  // no picture came out within the bounds: read no further
    outOfTime,  // the time ran out: what was read is judged, the rest not
};

// The verdicts of a bounded careful decode and what it cost.
struct Judgement {
    std::vector<PacketVerdict> packets;
    DecodeEnd end = DecodeEnd::whole;
    std::int64_t pictures = 0;        // pictures the decoders gave, over every pass
    std::uint64_t bytesDecoded = 0;   // packet data sent to the decoders, over every pass
    std::int64_t packetsDecoded = 0;  // packets with data sent to the decoders, over every pass
};

// packetVerdicts within `bounds`: a stream that yields no picture is given up
// after the bounds (its packets read so far are damaged and it is not decoded
// a second time), and a check out of time answers for what it judged.
[[nodiscard]] std::expected<Judgement, Error> judge(const std::filesystem::path& path, int streamIndex,
                                                    const DecodeBounds& bounds, std::stop_token stop = {},
                                                    int threads = 1);

// Decodes the stream with a decoder that reports every concealed error, and
// judges each packet with data, in file order. A read error ends the list.
// With `threads` above one a first decode on that many threads answers for
// a file without damage; a file with some is decoded again on one thread,
// so the verdicts are the same for any count. Fails when the file or the
// stream cannot be opened or the token asks. judge() with the default
// bounds and no time limit.
[[nodiscard]] std::expected<std::vector<PacketVerdict>, Error> packetVerdicts(const std::filesystem::path& path,
                                                                              int streamIndex,
                                                                              std::stop_token stop = {},
                                                                              int threads = 1);

}  // namespace StreamDecodeCheck
}  // namespace tessary
