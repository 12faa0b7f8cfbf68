#pragma once

#include <cstdint>
#include <vector>

namespace tessary {

// Keeps a re-encoded audio track in step with its source: the encoders
// write audio without holes, so a hole in the source's time stamps (audio
// starting late, samples lost to damage) is filled with silence before the
// audio that follows it. Stateless.
namespace AudioTimeline {

inline constexpr double gapTolerance = 0.05;  // seconds; shorter holes are not filled
inline constexpr double silenceChunk = 0.5;   // seconds; the longest piece appended at once

// The sample counts of the silence pieces to append, at `rate`, before
// audio that starts at `start` seconds when the track already ends at
// `end` seconds. Empty when the hole is not longer than gapTolerance or a
// value is not usable.
[[nodiscard]] std::vector<std::int64_t> silenceBefore(double start, double end, int rate);

}  // namespace AudioTimeline
}  // namespace tessary
