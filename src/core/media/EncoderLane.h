#pragma once

#include <string>

namespace tessary {

// How much of the machine one video conversion may use: its encoder and
// decoder thread counts and the encoder's speed preset. Callers running
// several conversions at once give each lane its share, so that the lanes
// together do not oversubscribe the cores. A plain value.
struct EncoderLane {
    int threads = 1;
    // libx264/libx265 preset name; tests pass "ultrafast".
    std::string speed = "medium";

    // One of `lanes` equal shares of the cores (at least one thread).
    [[nodiscard]] static EncoderLane share(int lanes, std::string speed = "medium");

    // Decoder threads for pictures of width x height: the lane's threads,
    // fewer for very large pictures, because every frame thread of a
    // decoder keeps its own set of reference pictures.
    [[nodiscard]] int decoderThreads(int width, int height) const;

    bool operator==(const EncoderLane&) const = default;
};

}  // namespace tessary
