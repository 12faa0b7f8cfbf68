#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image/Image.h"

namespace tessary {

// The still formats besides JPEG and HEIF that screenshots, downloads and
// scans come in: PNG, WebP, GIF (its first frame), TIFF and BMP. Their
// headers are read here without a decoder, so that a picture is held to
// what its file can hold before any pixel memory is taken; the pixels come
// from FFmpeg's decoders, a GIF's first frame from our own LZW decoder.
// Input is untrusted. Stateless; any thread.
namespace StillFormats {

enum class Kind { png, webp, gif, tiff, bmp };

// The kind the first bytes announce, if one of these.
[[nodiscard]] std::optional<Kind> sniff(std::string_view head);

struct Header {
    int width = 0;
    int height = 0;
    // A channel of coverage the decoder should keep (PNG, WebP, TIFF), so that
    // transparent parts show as the white they would be shown on.
    bool alpha = false;
    // The most pixels the bytes present can decode to: for a PNG what its
    // image data inflates to at deflate's best ratio, for an uncompressed
    // BMP its rows present, for the others the file at the decoders' common
    // pixels-per-byte bound. A header claiming more is a lie that would only
    // cost memory.
    std::uint64_t pixelsItsDataHolds = 0;
    // What the decoder's whole picture takes per pixel, in bits, at most
    // (a GIF's none: it is drawn straight onto the result): what a decode
    // costs before any conversion, as the decoders cannot give a reduced
    // picture.
    std::uint64_t decodedBitsPerPixel = 0;
};

// The header's fields; a file cut short after its header still gives them
// (with the data bound of what is there).
[[nodiscard]] std::expected<Header, std::string> header(Kind kind, std::string_view bytes);

// The whole picture (a GIF's first frame on its canvas) as 8-bit RGB: deeper
// samples reduced, grey widened, coverage laid over white. The caller has
// checked the header's size against its bounds.
[[nodiscard]] std::expected<Image, std::string> decode(Kind kind, std::string_view bytes, const Header& header);

// The same reduced to width x height (area averaging) as it is converted:
// no whole 8-bit RGB copy is made, and a GIF has no whole canvas at all, so
// a picture whose copy would not fit in memory can still be shown small.
[[nodiscard]] std::expected<Image, std::string> decodeReduced(Kind kind, std::string_view bytes, const Header& header,
                                                              int width, int height);

}  // namespace StillFormats
}  // namespace tessary
