#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/image/Image.h"

namespace tessary {

// The first frame of a GIF file, for a thumbnail or a sharpness score: the
// frame laid on its canvas (the logical screen), transparent and uncovered
// parts white. Later frames, disposal and timing are not read. Input is
// untrusted: LZW codes outside the table end the frame, data cut short leaves
// the rest of it white. Stateless; any thread.
namespace GifDecoder {

// The canvas size (the logical screen, or the first frame's extent when the
// screen declares none).
struct Canvas {
    int width = 0;
    int height = 0;
};

[[nodiscard]] bool sniff(std::string_view head);

[[nodiscard]] std::expected<Canvas, std::string> canvas(std::string_view bytes);

// The caller has checked the canvas against its bounds.
[[nodiscard]] std::expected<Image, std::string> firstFrame(std::string_view bytes);
// The same reduced to width x height, each pixel the average of the part of
// the canvas it covers, drawn without the canvas ever being held whole.
[[nodiscard]] std::expected<Image, std::string> firstFrame(std::string_view bytes, int width, int height);

}  // namespace GifDecoder
}  // namespace tessary
