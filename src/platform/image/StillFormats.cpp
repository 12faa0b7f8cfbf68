#include "platform/image/StillFormats.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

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
    // The decoder widens samples below a byte to a byte each (one-bit grey
    // stays packed, a palette stays indices) and a transparent colour key
    // to a channel of coverage.
    const bool keyed = h.alpha && (colour == 0 || colour == 2);
    h.decodedBitsPerPixel = depth == 1 && colour == 0 && !keyed ? 1
                            : colour == 3                       ? 8
                                                                : (channels + (keyed ? 1 : 0)) * std::max(8u, depth);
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
    // Plain lossy pictures decode to YUV 4:2:0; lossless ones (and an
    // extended file may hold either) to 8-bit ARGB.
    h.decodedBitsPerPixel = chunk == "VP8 " ? 12 : 32;
    return h;
}

// Calls `entry(tag, value)` for each entry of a TIFF's first directory with
// its value if a SHORT or LONG, the first one of several (the others give
// 0); false when there is no directory.
template <typename Entry>
bool tiffEntries(std::string_view b, Entry&& entry) {
    if (b.size() < 8) return false;
    const bool little = b[0] == 'I';
    const auto num = [&](std::size_t at, std::size_t n) -> std::uint32_t {
        if (little) return le(b, at, n);
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    const std::uint32_t ifd = num(4, 4);
    if (ifd < 8 || ifd > b.size() - 2) return false;
    const std::uint32_t entries = num(ifd, 2);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + std::size_t(i) * 12;
        if (at > b.size() || b.size() - at < 12) break;
        const std::uint32_t tag = num(at, 2), type = num(at + 2, 2);
        if (type != 3 && type != 4) {
            entry(tag, 0);
            continue;
        }
        // Values of more than four bytes lie at the offset the entry holds.
        const std::size_t width = type == 3 ? 2 : 4;
        std::size_t valueAt = at + 8;
        if (std::uint64_t(num(at + 4, 4)) * width > 4) {
            valueAt = num(at + 8, 4);
            if (valueAt > b.size() || b.size() - valueAt < width) {
                entry(tag, 0);
                continue;
            }
        }
        entry(tag, num(valueAt, width));
    }
    return true;
}

std::expected<Header, std::string> tiffHeader(std::string_view b) {
    if (b.size() < 8) return std::unexpected("tiff: no header");
    Header h;
    bool tooLarge = false;
    // TIFF's defaults: one sample of one bit.
    std::uint64_t samples = 1;
    std::uint64_t bits = 1;
    const bool found = tiffEntries(b, [&](std::uint32_t tag, std::uint32_t value) {
        if (tag == 258) bits = value;
        if (tag == 277) samples = value;
        if (tag == 256 || tag == 257) {
            if (value > 1'000'000) tooLarge = true;
            // A tag named twice counts at its larger value: the bound below
            // must hold whichever one the decoder takes.
            int& side = tag == 256 ? h.width : h.height;
            side = std::max(side, static_cast<int>(std::min<std::uint32_t>(value, 1'000'000)));
        }
        // An extra sample of unassociated coverage: the colour is whole
        // under it and is laid over white like a PNG's. Associated
        // (premultiplied) coverage already shows as over black and is
        // left so.
        if (tag == 338 && value == 2) h.alpha = true;
    });
    if (!found) return std::unexpected("tiff: no directory");
    if (tooLarge) return std::unexpected("tiff: bad size");
    if (h.width <= 0 || h.height <= 0) return std::unexpected("tiff: no size");
    h.pixelsItsDataHolds = perByteBound(b);
    // Samples below a byte are widened to one (a palette's indices, grey),
    // except single bits; deeper ones are kept (up to four 16-bit samples, or
    // floating point).
    const std::uint64_t pixelBits = std::min<std::uint64_t>(samples * bits, 1024);
    h.decodedBitsPerPixel = pixelBits <= 1 ? 1 : std::max<std::uint64_t>(pixelBits, 8);
    return h;
}

// Whether a TIFF's strips are JPEG-compressed, which this FFmpeg's decoder
// turns into a black picture without an error.
bool tiffJpeg(std::string_view b) {
    bool jpeg = false;
    tiffEntries(b, [&](std::uint32_t tag, std::uint32_t value) { jpeg |= tag == 259 && (value == 6 || value == 7); });
    return jpeg;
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
    // Single bits stay packed, the other palettes (and their run-length
    // codes) give a byte of index per pixel.
    h.decodedBitsPerPixel = bits == 1 ? 1 : std::max<std::uint32_t>(bits, 8);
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

struct CodecContextFree {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFree {
    void operator()(SwsContext* sws) const { sws_freeContext(sws); }
};

AVCodecID codecOf(Kind kind) {
    switch (kind) {
        case Kind::png:
            return AV_CODEC_ID_PNG;
        case Kind::webp:
            return AV_CODEC_ID_WEBP;
        case Kind::tiff:
            return AV_CODEC_ID_TIFF;
        case Kind::bmp:
            return AV_CODEC_ID_BMP;
        case Kind::gif:
            break;
    }
    return AV_CODEC_ID_NONE;
}

std::string avText(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

// The file's one picture, as its decoder gives it. The decoder runs on this
// thread only and may allocate no picture larger than the header's, which
// the caller has already held to the file's data.
std::expected<std::unique_ptr<AVFrame, FrameFree>, std::string> decodeFrame(Kind kind, std::string_view bytes,
                                                                            const Header& header) {
    // A damaged user file is an ordinary outcome, reported as a value, not
    // a complaint on standard error.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const AVCodec* codec = avcodec_find_decoder(codecOf(kind));
    if (codec == nullptr) return std::unexpected("decoder: not available");
    std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
    if (!ctx) return std::unexpected("decoder: out of memory");
    ctx->thread_count = 1;
    // The decoder checks its rows rounded up to its widest vector (64
    // bytes) against this bound.
    ctx->max_pixels = (std::int64_t(header.width) + 64) * header.height;
    if (const int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0)
        return std::unexpected("decoder: " + avText(rc));
    // The whole file is one packet; the decoders may read a little past its
    // end, so it is copied into a buffer with zeroed padding.
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet || bytes.empty() || bytes.size() > std::size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
        av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0)
        return std::unexpected("decoder: cannot hold the file");
    std::memcpy(packet->data, bytes.data(), bytes.size());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!frame) return std::unexpected("decoder: out of memory");
    if (const int rc = avcodec_send_packet(ctx.get(), packet.get()); rc < 0)
        return std::unexpected("decoder: " + avText(rc));
    // The end of the stream, so that a decoder holding the picture back
    // gives it now.
    if (const int rc = avcodec_send_packet(ctx.get(), nullptr); rc < 0 && rc != AVERROR_EOF)
        return std::unexpected("decoder: " + avText(rc));
    if (const int rc = avcodec_receive_frame(ctx.get(), frame.get()); rc < 0)
        return std::unexpected(rc == AVERROR_EOF ? std::string("decoder: no picture") : "decoder: " + avText(rc));
    return frame;
}

// One sample of `bits` bits as eight, rounded to the nearest.
std::uint8_t eightBits(unsigned value, unsigned bits) {
    if (bits == 8) return static_cast<std::uint8_t>(value);
    const unsigned top = (1u << bits) - 1;
    return static_cast<std::uint8_t>((std::min(value, top) * 255u + top / 2) / top);
}

// Where one component of a layout lies whose samples are each one byte or
// within one 16-bit word: grey, grey and alpha, and RGB in any order,
// packed or planar.
struct Component {
    int plane = 0;
    int step = 0;
    int offset = 0;
    int shift = 0;
    unsigned bits = 8;
    bool word = false;
    bool bigEndian = false;

    unsigned at(const AVFrame& f, int x, int y) const {
        const std::uint8_t* p =
            f.data[plane] + std::ptrdiff_t(y) * f.linesize[plane] + std::ptrdiff_t(x) * step + offset;
        if (!word) return p[0];
        const unsigned v = bigEndian ? (unsigned(p[0]) << 8) | p[1] : (unsigned(p[1]) << 8) | p[0];
        return (v >> shift) & ((1u << bits) - 1);
    }
};

// The components of a layout read here directly, red, green, blue and
// coverage (grey standing for all three); none for the others (YCbCr,
// samples packed below a byte, floating point), which swscale converts.
std::optional<std::array<Component, 4>> directLayout(const AVPixFmtDescriptor& d) {
    const std::uint64_t foreign =
        AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT;
    const bool rgb = (d.flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const bool alpha = (d.flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    if ((d.flags & foreign) != 0 || d.log2_chroma_w != 0 || d.log2_chroma_h != 0) return std::nullopt;
    if (rgb ? d.nb_components != 3 + int(alpha) : d.nb_components != 1 + int(alpha)) return std::nullopt;
    std::array<Component, 4> out{};
    for (int c = 0; c < d.nb_components; ++c) {
        const AVComponentDescriptor& cd = d.comp[c];
        const bool byte = cd.depth == 8 && cd.shift == 0;
        const bool word = cd.depth > 8 && cd.depth + cd.shift <= 16 && cd.step % 2 == 0 && cd.offset % 2 == 0;
        if (!byte && !word) return std::nullopt;
        const Component comp{
            cd.plane, cd.step, cd.offset, cd.shift, unsigned(cd.depth), word, (d.flags & AV_PIX_FMT_FLAG_BE) != 0};
        if (rgb)
            out[std::size_t(c)] = comp;
        else if (c == 0)
            out[0] = out[1] = out[2] = comp;
        else
            out[3] = comp;
    }
    return out;
}

// Coverage laid over white, as a picture with transparent parts is shown.
void putOverWhite(std::uint8_t* dst, unsigned r, unsigned g, unsigned b, unsigned a) {
    const unsigned rgb[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((rgb[c] * a + 255 * (255 - a) + 127) / 255);
}

// Converts the decoded picture through swscale into `out` (of any size) as
// 8-bit RGB, with the colour description the decoder gave; with `alpha`,
// its coverage is laid over white.
bool converted(const AVFrame& frame, const AVPixFmtDescriptor& desc, bool alpha, int flags, Image& out) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixelFormat target = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    std::unique_ptr<SwsContext, ScalerFree> sws(sws_getContext(frame.width, frame.height, format, out.width, out.height,
                                                               target, flags, nullptr, nullptr, nullptr));
    if (!sws) return false;
    if ((desc.flags & AV_PIX_FMT_FLAG_RGB) == 0 && desc.nb_components >= 3) {
        const int space = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
        const int* coefficients = sws_getCoefficients(space);
        const int srcFull = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(sws.get(), coefficients, srcFull, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                 1 << 16);
    }
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> withCoverage(alpha ? std::size_t(out.width) * out.height * 4 : 0);
    std::uint8_t* const planes[4] = {alpha ? withCoverage.data() : out.rgb.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {out.width * channels, 0, 0, 0};
    if (sws_scale(sws.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != out.height) return false;
    if (alpha) {
        const std::uint8_t* src = withCoverage.data();
        for (std::uint8_t* dst = out.rgb.data(); dst != out.rgb.data() + out.rgb.size(); dst += 3, src += 4)
            putOverWhite(dst, src[0], src[1], src[2], src[3]);
    }
    return true;
}

// The decoded picture as 8-bit RGB. Deeper samples are reduced to the
// nearest of 8 bits; coverage is laid over white where the header says the
// file keeps it, and ignored otherwise (a BMP's or TIFF's spare channel
// often holds nothing meant as coverage).
std::expected<Image, std::string> toRgb(const AVFrame& frame, bool keepAlpha) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return std::unexpected("unsupported sample layout");
    Image out{frame.width, frame.height, std::vector<std::uint8_t>(std::size_t(frame.width) * frame.height * 3)};
    const bool alpha = keepAlpha && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    if (const auto layout = directLayout(*desc)) {
        const auto& [r, g, b, a] = *layout;
        std::uint8_t* dst = out.rgb.data();
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x, dst += 3) {
                const unsigned rv = eightBits(r.at(frame, x, y), r.bits), gv = eightBits(g.at(frame, x, y), g.bits),
                               bv = eightBits(b.at(frame, x, y), b.bits);
                putOverWhite(dst, rv, gv, bv, alpha ? eightBits(a.at(frame, x, y), a.bits) : 255);
            }
        return out;
    }
    if (format == AV_PIX_FMT_PAL8) {
        // Entries are native 32-bit words of alpha, red, green and blue.
        std::uint8_t* dst = out.rgb.data();
        for (int y = 0; y < frame.height; ++y) {
            const std::uint8_t* row = frame.data[0] + std::ptrdiff_t(y) * frame.linesize[0];
            for (int x = 0; x < frame.width; ++x, dst += 3) {
                std::uint32_t entry = 0;
                std::memcpy(&entry, frame.data[1] + 4 * std::size_t(row[x]), 4);
                putOverWhite(dst, (entry >> 16) & 0xFF, (entry >> 8) & 0xFF, entry & 0xFF,
                             keepAlpha ? entry >> 24 : 255);
            }
        }
        return out;
    }
    // The rest (YCbCr of lossy WebP, packed 16-bit RGB, single-bit grey)
    // through swscale.
    if (!converted(frame, *desc, alpha, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, out))
        return std::unexpected("cannot convert the picture");
    return out;
}

// The decoded picture as 8-bit RGB of out's size, each pixel the average of
// the part of the picture it covers, coverage laid over white as toRgb lays
// it: the whole picture is never held as RGB.
std::expected<Image, std::string> reducedRgb(const AVFrame& frame, bool keepAlpha, int width, int height) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return std::unexpected("unsupported sample layout");
    const bool alpha =
        keepAlpha && ((desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 || (desc->flags & AV_PIX_FMT_FLAG_PAL) != 0);
    Image out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    if (!converted(frame, *desc, alpha, SWS_AREA | SWS_ACCURATE_RND, out))
        return std::unexpected("cannot convert the picture");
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

namespace {

// The picture as its decoder stores it, of the header's size.
std::expected<std::unique_ptr<AVFrame, FrameFree>, std::string> storedPicture(Kind kind, std::string_view bytes,
                                                                              const Header& header) {
    if (kind == Kind::tiff && tiffJpeg(bytes)) return std::unexpected("decoder: JPEG-compressed TIFF is not read");
    auto frame = decodeFrame(kind, bytes, header);
    if (!frame) return std::unexpected(frame.error());
    // The picture as stored: its size is the header's, and an orientation
    // the file records is left to the caller.
    if ((*frame)->width != header.width || (*frame)->height != header.height)
        return std::unexpected("decoder: size differs from the header");
    return frame;
}

}  // namespace

std::expected<Image, std::string> decode(Kind kind, std::string_view bytes, const Header& header) {
    if (kind == Kind::gif) return GifDecoder::firstFrame(bytes);
    const auto frame = storedPicture(kind, bytes, header);
    if (!frame) return std::unexpected(frame.error());
    return toRgb(**frame, header.alpha);
}

std::expected<Image, std::string> decodeReduced(Kind kind, std::string_view bytes, const Header& header, int width,
                                                int height) {
    if (width <= 0 || height <= 0) return std::unexpected("decoder: no size to reduce to");
    if (kind == Kind::gif) return GifDecoder::firstFrame(bytes, width, height);
    const auto frame = storedPicture(kind, bytes, header);
    if (!frame) return std::unexpected(frame.error());
    return reducedRgb(**frame, header.alpha, width, height);
}

}  // namespace tessary::StillFormats
