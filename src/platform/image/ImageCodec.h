#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/image/Image.h"

namespace tessary {

// The image codecs a photo library needs: JPEG through libjpeg-turbo, HEIC
// through libheif (HEVC), the other still formats (PNG, WebP, GIF's first
// frame, TIFF, BMP) through StillFormats, resizing through OpenCV. Input bytes come from the
// user's files and are treated as untrusted: every failure is an Error, never
// a crash, and decoded sizes are capped. Stateless; any thread.
namespace ImageCodec {

enum class Format { unknown, jpeg, heif, png, webp, gif, tiff, bmp };

// Larger pictures are refused rather than decoded (about 200 megapixels).
inline constexpr long long kMaxPixels = 200'000'000;
// The largest picture decoded at full size or given to the HEVC encoder:
// above the largest camera sensors (the 100-megapixel medium format ones),
// below the 150-200 megapixel modes that the encoder cannot take in sane
// time and memory. A full-size decode only feeds a re-encode, so it refuses
// what the encoder would before a pixel of it is decoded.
inline constexpr long long kMaxEncodePixels = 120'000'000;
// What the JPEG decoder may hold beyond the decoded picture (a progressive
// picture keeps all its coefficients), and how many scans a picture may
// have; either exceeded fails the decode. A picture also cannot hold more
// than about kMaxPixelsPerByte pixels for each byte of its coded data (a
// JPEG's entropy-coded scans, not its other segments; a HEIF picture's items,
// a grid's tile counted once however often it is placed, with the bound
// below; a PNG's image data at deflate's ratio, an uncompressed BMP's rows;
// a WebP, GIF or TIFF file): one claiming more is refused before any of it
// is decoded.
inline constexpr long kMaxJpegWorkingBytes = 160L << 20;
inline constexpr int kMaxJpegScans = 100;
inline constexpr long long kMaxPixelsPerByte = 4096;
// HEVC codes a flat picture in far fewer bytes than JPEG can (the HEVC
// encoder gives about 4,400 pixels a byte for one of a single colour), so
// a HEIF picture's bound is four times that; the grids that name one tile
// hundreds of times claim twenty times more.
inline constexpr long long kMaxHeifPixelsPerByte = 16384;
// The most memory a reduced decode of a PNG, WebP, GIF, TIFF or BMP may take.
// Their decoders give only the whole picture: one whose decoder's picture
// alone needs more is not decoded for a thumbnail ("too large to analyse"),
// and one whose 8-bit RGB copy would add more is reduced as it is
// converted, without the copy. The refusal fails with EFBIG.
inline constexpr long long kMaxStillWorkingBytes = 160LL << 20;

// What the file's header says. Width and height are as displayed: a photo
// whose orientation turns it by a quarter reports them swapped.
struct Info {
    Format format = Format::unknown;
    int width = 0;
    int height = 0;
    int orientation = 1;
    ImageMetadata metadata;
};

struct Decoded {
    Image image;  // upright
    ImageMetadata metadata;
};

[[nodiscard]] Format sniff(std::string_view head);

// Header and metadata only; for JPEG the first few hundred kilobytes suffice.
// The other still formats give their size and no metadata.
[[nodiscard]] std::expected<Info, Error> inspect(std::string_view bytes);

// Decodes a picture and turns it upright. With maxPixel > 0 the result fits
// a maxPixel square and is decoded as small as the format allows: a JPEG at
// a reduced scale, a HEIF picture from its own thumbnail when that is at
// least maxPixel on its long side (else whole, then reduced), the other
// formats whole, then reduced (or, where the whole picture would exceed
// kMaxStillWorkingBytes, as they are converted; and beyond that not at all).
// Without maxPixel, pictures above
// kMaxEncodePixels are refused. Deep samples become 8 bits, grey becomes
// RGB, and transparent parts are laid over white.
[[nodiscard]] std::expected<Decoded, Error> decode(std::string_view bytes, int maxPixel = 0);

// quality 1..100. The EXIF and ICC blocks are written as APP1 and APP2.
[[nodiscard]] std::expected<std::string, Error> encodeJpeg(const Image& image, int quality,
                                                           const ImageMetadata& metadata = {});

// quality 0..1 (the encoder's lossy quality). The EXIF block and the ICC
// profile are carried into the file. Pictures above kMaxEncodePixels are
// refused.
[[nodiscard]] std::expected<std::string, Error> encodeHeic(const Image& image, double quality,
                                                           const ImageMetadata& metadata = {});

// The image scaled to fit a maxPixel square with its aspect ratio (area
// averaging when shrinking); unchanged when it already fits.
[[nodiscard]] Image fit(const Image& image, int maxPixel);

// The image turned upright from an EXIF orientation (1..8).
[[nodiscard]] Image applyOrientation(Image image, int orientation);

}  // namespace ImageCodec
}  // namespace tessary
