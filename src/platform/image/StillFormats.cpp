#include "platform/image/StillFormats.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/GifDecoder.h"
#include "platform/image/ImageCodec.h"

namespace tessary::StillFormats {
namespace {

// Deflate codes at most 258 repeated bytes in two bits, about 1032 to one;
// a PNG's rows cannot inflate beyond that from its image data.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

std::uint32_t be32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::uint32_t le(std::string_view b, std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = n; i > 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i - 1]);
    return v;
}

std::uint64_t perByteBound(std::string_view bytes) {
    return std::uint64_t(bytes.size()) * ImageCodec::kMaxPixelsPerByte;
}

std::expected<Header, std::string> pngHeader(std::string_view b) {
    if (b.size() < 33 || b.substr(12, 4) != "IHDR") return std::unexpected("png: no header");
    Header h;
    const std::uint32_t w = be32(b, 16), ht = be32(b, 20);
    if (w == 0 || ht == 0 || w > 1'000'000 || ht > 1'000'000) return std::unexpected("png: bad size");
    h.width = static_cast<int>(w);
    h.height = static_cast<int>(ht);
    const unsigned depth = static_cast<unsigned char>(b[24]), colour = static_cast<unsigned char>(b[25]);
    unsigned channels = 0;
    switch (colour) {
        case 0:
        case 3:
            channels = 1;
            break;
        case 2:
            channels = 3;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        default:
            return std::unexpected("png: bad colour type");
    }
    if (depth == 0 || depth > 16) return std::unexpected("png: bad depth");
    h.alpha = colour == 4 || colour == 6;
    // The image data present, and whether a palette or key colour is
    // transparent; the chunks are walked by their lengths.
    std::uint64_t data = 0;
    for (std::size_t at = 8; b.size() - at >= 12;) {
        const std::uint32_t length = be32(b, at);
        const std::string_view type = b.substr(at + 4, 4);
        if (type == "IDAT") data += std::min<std::uint64_t>(length, b.size() - at - 8);
        if (type == "tRNS") h.alpha = true;
        if (type == "IEND" || length > b.size() - at - 12) break;
        at += 12 + std::size_t(length);
    }
    // Each row is a filter byte and its packed samples.
    const std::uint64_t rowBytes = 1 + (std::uint64_t(w) * channels * depth + 7) / 8;
    h.pixelsItsDataHolds = data * kDeflateMaxRatio / rowBytes * w;
    return h;
}

std::expected<Header, std::string> webpHeader(std::string_view b) {
    if (b.size() < 30) return std::unexpected("webp: no header");
    Header h;
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X") {
        h.alpha = (static_cast<unsigned char>(b[20]) & 0x10) != 0;
        h.width = static_cast<int>(le(b, 24, 3) + 1);
        h.height = static_cast<int>(le(b, 27, 3) + 1);
    } else if (chunk == "VP8L") {
        if (static_cast<unsigned char>(b[20]) != 0x2F) return std::unexpected("webp: bad lossless header");
        const std::uint32_t bits = le(b, 21, 4);
        h.width = static_cast<int>((bits & 0x3FFF) + 1);
        h.height = static_cast<int>(((bits >> 14) & 0x3FFF) + 1);
        h.alpha = ((bits >> 28) & 1) != 0;
    } else if (chunk == "VP8 ") {
        if (b.substr(23, 3) != "\x9d\x01\x2a") return std::unexpected("webp: bad lossy header");
        h.width = static_cast<int>(le(b, 26, 2) & 0x3FFF);
        h.height = static_cast<int>(le(b, 28, 2) & 0x3FFF);
    } else {
        return std::unexpected("webp: unknown chunk");
    }
    h.pixelsItsDataHolds = perByteBound(b);
    return h;
}

std::expected<Header, std::string> tiffHeader(std::string_view b) {
    if (b.size() < 8) return std::unexpected("tiff: no header");
    const bool little = b[0] == 'I';
    const auto num = [&](std::size_t at, std::size_t n) -> std::uint32_t {
        if (little) return le(b, at, n);
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    const std::uint32_t ifd = num(4, 4);
    if (ifd < 8 || ifd > b.size() - 2) return std::unexpected("tiff: no directory");
    const std::uint32_t entries = num(ifd, 2);
    Header h;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + std::size_t(i) * 12;
        if (at > b.size() || b.size() - at < 12) break;
        const std::uint32_t tag = num(at, 2), type = num(at + 2, 2);
        if (tag != 256 && tag != 257) continue;
        // SHORT or LONG, held in the entry itself.
        const std::uint32_t value = type == 3 ? num(at + 8, 2) : type == 4 ? num(at + 8, 4) : 0;
        if (value > 1'000'000) return std::unexpected("tiff: bad size");
        // A tag named twice counts at its larger value: the bound below
        // must hold whichever one the decoder takes.
        int& side = tag == 256 ? h.width : h.height;
        side = std::max(side, static_cast<int>(value));
    }
    if (h.width <= 0 || h.height <= 0) return std::unexpected("tiff: no size");
    h.pixelsItsDataHolds = perByteBound(b);
    return h;
}

std::expected<Header, std::string> bmpHeader(std::string_view b) {
    if (b.size() < 26) return std::unexpected("bmp: no header");
    const std::uint32_t offset = le(b, 10, 4), dib = le(b, 14, 4);
    Header h;
    std::uint32_t bits = 0, compression = 0;
    if (dib == 12) {
        h.width = static_cast<int>(le(b, 18, 2));
        h.height = static_cast<int>(le(b, 20, 2));
        bits = le(b, 24, 2);
    } else {
        if (dib < 40 || b.size() < 34) return std::unexpected("bmp: no header");
        const auto w = static_cast<std::int32_t>(le(b, 18, 4)), ht = static_cast<std::int32_t>(le(b, 22, 4));
        if (w <= 0 || ht == 0 || ht == INT32_MIN || w > 1'000'000 || std::abs(ht) > 1'000'000)
            return std::unexpected("bmp: bad size");
        h.width = w;
        h.height = std::abs(ht);
        bits = le(b, 28, 2);
        compression = le(b, 30, 4);
    }
    if (h.width <= 0 || h.height <= 0 || bits == 0 || bits > 32) return std::unexpected("bmp: bad size");
    if (compression == 0 || compression == 3) {
        // Uncompressed rows, padded to four bytes: as many as the file holds.
        const std::uint64_t stride = (std::uint64_t(h.width) * bits + 31) / 32 * 4;
        const std::uint64_t rows = offset < b.size() ? (b.size() - offset) / stride : 0;
        h.pixelsItsDataHolds = rows * std::uint64_t(h.width);
    } else {
        h.pixelsItsDataHolds = perByteBound(b);
    }
    return h;
}

// OpenCV's picture (grey, BGR or BGRA, 8 or 16 bits) as 8-bit RGB.
std::expected<Image, std::string> toRgb(const cv::Mat& decoded) {
    cv::Mat eight;
    if (decoded.depth() == CV_16U)
        decoded.convertTo(eight, CV_8U, 1.0 / 257.0);
    else if (decoded.depth() == CV_8U)
        eight = decoded;
    else
        return std::unexpected("unsupported sample type");
    Image out{eight.cols, eight.rows, std::vector<std::uint8_t>(std::size_t(eight.cols) * eight.rows * 3)};
    cv::Mat rgb(out.height, out.width, CV_8UC3, out.rgb.data());
    switch (eight.channels()) {
        case 1:
            cv::cvtColor(eight, rgb, cv::COLOR_GRAY2RGB);
            break;
        case 3:
            cv::cvtColor(eight, rgb, cv::COLOR_BGR2RGB);
            break;
        case 4:
            // Laid over white, as a picture with transparent parts is shown.
            for (int y = 0; y < eight.rows; ++y) {
                const auto* src = eight.ptr<std::uint8_t>(y);
                auto* dst = rgb.ptr<std::uint8_t>(y);
                for (int x = 0; x < eight.cols; ++x, src += 4, dst += 3) {
                    const unsigned a = src[3];
                    for (int c = 0; c < 3; ++c)
                        dst[c] = static_cast<std::uint8_t>((src[2 - c] * a + 255 * (255 - a) + 127) / 255);
                }
            }
            break;
        default:
            return std::unexpected("unsupported channel count");
    }
    return out;
}

}  // namespace

std::optional<Kind> sniff(std::string_view head) {
    if (head.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return Kind::png;
    if (head.size() >= 16 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return Kind::webp;
    if (GifDecoder::sniff(head)) return Kind::gif;
    if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4)))
        return Kind::tiff;
    // "BM" alone is too common a start; the info header's size must be one
    // of the known ones.
    if (head.size() >= 18 && head.starts_with("BM")) {
        const std::uint32_t dib = le(head, 14, 4);
        if (dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 || dib == 124) return Kind::bmp;
    }
    return std::nullopt;
}

std::expected<Header, std::string> header(Kind kind, std::string_view bytes) {
    switch (kind) {
        case Kind::png:
            return pngHeader(bytes);
        case Kind::webp:
            return webpHeader(bytes);
        case Kind::tiff:
            return tiffHeader(bytes);
        case Kind::bmp:
            return bmpHeader(bytes);
        case Kind::gif:
            break;
    }
    const auto canvas = GifDecoder::canvas(bytes);
    if (!canvas) return std::unexpected(canvas.error());
    Header h;
    h.width = canvas->width;
    h.height = canvas->height;
    // LZW codes of at most twelve bits stand for at most 4096 indices.
    h.pixelsItsDataHolds = perByteBound(bytes);
    return h;
}

std::expected<Image, std::string> decode(Kind kind, std::string_view bytes, const Header& header) {
    if (kind == Kind::gif) return GifDecoder::firstFrame(bytes);
    // Only these kinds reach OpenCV, and each of its decoders for them reads
    // from memory (one that cannot would be handed a temporary file).
    const cv::Mat input(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
    // Coverage is kept only where there is any; otherwise the decoder
    // reduces deep samples to 8 bits and leaves the file's turn alone (its
    // size is what the header says).
    const int flags = header.alpha ? cv::IMREAD_UNCHANGED : (cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    cv::Mat decoded;
    try {
        decoded = cv::imdecode(input, flags);
    } catch (const cv::Exception& e) {
        return std::unexpected(std::string("decoder: ") + e.what());
    }
    if (decoded.empty()) return std::unexpected("decoder: no picture");
    if (decoded.cols != header.width || decoded.rows != header.height)
        return std::unexpected("decoder: size differs from the header");
    return toRgb(decoded);
}

}  // namespace tessary::StillFormats
