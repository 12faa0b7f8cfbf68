#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>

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

}  // namespace StreamDecodeCheck
}  // namespace tessary
