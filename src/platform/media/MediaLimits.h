#pragma once

#include <cstdint>

namespace tessary::MediaLimits {

// Caps that hold for every user file the media layer opens. User media is
// untrusted input: a header may claim any picture size, and a decoder would
// allocate whatever the header claims.

// Largest picture accepted for decoding, in pixels (8K UHD with room to
// spare). Larger streams are reported but never decoded.
inline constexpr std::int64_t maxPixels = 8192LL * 8192LL;
// Largest width or height accepted.
inline constexpr int maxDimension = 16384;
// Most audio channels a decoder is opened for.
inline constexpr int maxAudioChannels = 32;
// Bytes of decoded pictures one pipeline may hold at once (frame queues,
// reorder windows); later converters size their queues from it.
inline constexpr std::int64_t maxDecodedBytes = 512LL * 1024 * 1024;
// Deepest nesting the box and chunk walkers descend into. Real files nest
// container boxes a handful of levels deep.
inline constexpr int maxBoxDepth = 32;
// How long the demuxer may take to open a file and analyse its streams.
inline constexpr int openSeconds = 30;
// How long the demuxer may work on a file's packets, summed over the reads
// and seeks (time between them does not count): this floor, plus a second
// per second of the file's duration and per MiB of its size. A backstop for
// a demuxer that spins; every table it reads is bounded before it opens.
inline constexpr int readFloorSeconds = 60;

}  // namespace tessary::MediaLimits
