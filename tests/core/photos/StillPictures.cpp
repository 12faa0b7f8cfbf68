/*
 * Encodes RGB pictures held in memory as still-image files, pairing each with the pixels expected
 * from it and a tolerance. OpenCV reorders the channels, then FFmpeg's encoders write PNG, WebP,
 * TIFF and BMP; the palette PNG and the GIFs come from an ImageMagick child process fed with the
 * plain PNG, and JPEG goes through ImageCodec. A failed encode comes back as empty bytes, which
 * the list of files leaves out.
 */
#include "StillPictures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CraftedPictures.h"
#include "platform/image/ImageCodec.h"
#include "support/TempDir.h"

namespace tessary::test {
namespace {

// The first Mat only borrows the image's pixels, and the conversion just reads them, so the
// const_cast changes nothing. The returned Mat owns its own memory and may outlive the image.
cv::Mat bgrOf(const Image& image) {
    cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data())), bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

// The Mat laid over `out.rgb` already has the size and type the conversion needs, so OpenCV writes
// straight into the vector instead of allocating anew.
Image imageOfBgr(const cv::Mat& bgr) {
    Image out{bgr.cols, bgr.rows, std::vector<std::uint8_t>(std::size_t(bgr.cols) * bgr.rows * 3)};
    cv::Mat rgb(out.height, out.width, CV_8UC3, out.rgb.data());
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return out;
}

// FFmpeg's free functions take the pointer's address and null it; here that touches only the local
// parameter, not the unique_ptr.
struct EncoderFree {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// `format` must describe the Mat's pixel layout. Rows are handed over with no gaps, so a Mat with
// padding between its rows is cloned first.
std::string encoded(const char* encoder, AVPixelFormat format, const cv::Mat& mat, const char* options = "") {
    const cv::Mat packed = mat.isContinuous() ? mat : mat.clone();
    return encodedByFfmpeg(
        encoder, format, packed.cols, packed.rows,
        std::string_view(reinterpret_cast<const char*>(packed.data), packed.total() * packed.elemSize()), options);
}

// A BGR picture in the format of that extension, by FFmpeg's encoders.
std::string encodedBgr(const std::string& ext, const cv::Mat& bgr, const char* options = "") {
    // Only the WebP branch passes `options` on; an extension not listed here gives an empty
    // string.
    cv::Mat converted;
    if (ext == "png" || ext == "tiff") {
        cv::cvtColor(bgr, converted, cv::COLOR_BGR2RGB);
        return ext == "png" ? encoded("png", AV_PIX_FMT_RGB24, converted)
                            : encoded("tiff", AV_PIX_FMT_RGB24, converted, "compression_algo=lzw");
    }
    if (ext == "webp") {
        cv::cvtColor(bgr, converted, cv::COLOR_BGR2BGRA);
        return encoded("libwebp", AV_PIX_FMT_BGRA, converted, options);
    }
    if (ext == "bmp") return encoded("bmp", AV_PIX_FMT_BGR24, bgr);
    return {};
}

// ImageMagick turning `input` (a PNG) into `outSpec` ("gif:out.gif"), with
// extra options; empty when it is missing or fails.
std::string imageMagick(const std::string& input, std::vector<std::string> options, const std::string& outFormat) {
    TempDir dir;
    const auto in = dir.write("in.png", input);
    const auto out = dir / ("out." + outFormat);
    std::vector<std::string> args{"convert", in.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(outFormat + ":" + out.string());
    // The child leaves only through a successful exec or _exit, so it never runs on into the
    // parent's code. The second exec is reached only when the first fails, and 127 then tells the
    // parent that neither started.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // exec.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Debian's ImageMagick 6 by its own name, else whichever convert there is.
        ::execv("/usr/bin/convert-im6.q16", argv.data());
        ::execvp("convert", argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return readFile(out);
}

// Works bit by bit: `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so
// the polynomial is applied without a branch.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four bytes in place, highest first: 258 becomes 00 00 01 02. The string must already
// reach `at + 4`.
void putBe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

// `rows` holds the picture's rows back to back in a single plane, since only the frame's first
// plane is filled.
std::string encodedByFfmpeg(const std::string& encoder, int pixelFormat, int width, int height, std::string_view rows,
                            const std::string& options) {
    const auto format = static_cast<AVPixelFormat>(pixelFormat);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (codec == nullptr || width <= 0 || height <= 0 || rows.size() % std::size_t(height) != 0) return {};
    std::unique_ptr<AVCodecContext, EncoderFree> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!ctx || !frame || !packet) return {};
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = format;
    ctx->time_base = {1, 25};
    AVDictionary* settings = nullptr;
    const bool opened = av_dict_parse_string(&settings, options.c_str(), "=", ":", 0) >= 0 &&
                        avcodec_open2(ctx.get(), codec, &settings) >= 0;
    // Opening the codec takes out the options it used and leaves the others, so the dictionary is
    // freed whether or not it succeeded.
    av_dict_free(&settings);
    if (!opened) return {};
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return {};
    const std::size_t rowBytes = rows.size() / std::size_t(height);
    // The frame's lines may be longer than a picture row because of alignment, hence the copy row
    // by row; a row longer than the line would overrun it.
    if (rowBytes > std::size_t(frame->linesize[0])) return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0], rows.data() + y * rowBytes, rowBytes);
    // The null frame says no more input follows, so an encoder that holds packets back releases
    // them.
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0) return {};
    std::string file;
    while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
        file.append(reinterpret_cast<const char*>(packet->data), std::size_t(packet->size));
        av_packet_unref(packet.get());
    }
    return file;
}

std::vector<StillFile> stillFiles(const Image& source) {
    const cv::Mat bgr = bgrOf(source);
    std::vector<StillFile> files;
    // Tolerance is 0.01 where the encoding keeps the samples, and 4 or 6 where lossy compression
    // or a reduced palette shifts them.
    const auto add = [&](std::string name, std::string ext, std::string bytes, Image expected, double tolerance) {
        if (!bytes.empty()) files.push_back({std::move(name), std::move(ext), std::move(bytes), expected, tolerance});
    };
    const std::string png = encodedBgr("png", bgr);
    add("png 8-bit rgb", "png", png, source, 0.01);

    // 16 bits a sample, with a transparent top-left corner that shows white.
    cv::Mat bgra16;
    cv::cvtColor(bgr, bgra16, cv::COLOR_BGR2BGRA);
    // 257 stretches 8 bits over the full 16: 255 becomes 65535 and 128 becomes 0x8080, so opaque
    // alpha stays opaque.
    bgra16.convertTo(bgra16, CV_16UC4, 257.0);
    Image cornerWhite = source;
    for (int y = 0; y < source.height / 4; ++y)
        for (int x = 0; x < source.width / 4; ++x) {
            bgra16.at<cv::Vec4w>(y, x)[3] = 0;
            for (int c = 0; c < 3; ++c) cornerWhite.rgb[(std::size_t(y) * source.width + x) * 3 + c] = 255;
        }
    // PNG keeps its samples big-endian.
    cv::Mat rgba16;
    cv::cvtColor(bgra16, rgba16, cv::COLOR_BGRA2RGBA);
    // Swaps the two bytes of each sample, as 0x1234 to 0x3412. Samples scaled by 257 have two
    // equal bytes and keep their value.
    for (auto it = rgba16.begin<cv::Vec4w>(); it != rgba16.end<cv::Vec4w>(); ++it)
        for (int c = 0; c < 4; ++c) (*it)[c] = static_cast<std::uint16_t>(((*it)[c] >> 8) | ((*it)[c] << 8));
    add("png 16-bit rgba", "png", encoded("png", AV_PIX_FMT_RGBA64BE, rgba16), cornerWhite, 0.01);

    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // The colour is lost in the file, so the expected picture is the grey one spread over three
    // equal channels, not the source.
    cv::Mat greyBgr;
    cv::cvtColor(grey, greyBgr, cv::COLOR_GRAY2BGR);
    add("png 8-bit grey", "png", encoded("png", AV_PIX_FMT_GRAY8, grey), imageOfBgr(greyBgr), 0.01);
    add("png 8-bit palette", "png", imageMagick(png, {"-colors", "256"}, "png8"), source, 6);

    add("webp lossy", "webp", encodedBgr("webp", bgr, "quality=90"), source, 4);
    add("webp lossless", "webp", encodedBgr("webp", bgr, "lossless=1"), source, 0.01);
    add("gif", "gif", imageMagick(png, {}, "gif"), source, 6);
    add("gif interlaced", "gif", imageMagick(png, {"-interlace", "GIF"}, "gif"), source, 6);
    add("tiff", "tiff", encodedBgr("tiff", bgr), source, 0.01);
    add("bmp", "bmp", encodedBgr("bmp", bgr), source, 0.01);
    return files;
}

std::string stillBytes(const Image& image, const std::string& extension) {
    if (extension == "jpg") {
        const auto jpeg = ImageCodec::encodeJpeg(image, 95);
        return jpeg ? *jpeg : std::string();
    }
    return encodedBgr(extension, bgrOf(image));
}

std::optional<Image> enlargedPhotograph(int width) {
    const auto jpeg = realPhotograph();
    if (!jpeg) return std::nullopt;
    const auto decoded = ImageCodec::decode(*jpeg);
    if (!decoded) return std::nullopt;
    const Image& rose = decoded->image;
    // Multiplying as double before dividing keeps the proportions: a 70 by 46 picture at width
    // 1000 gets height 657.
    const int height = static_cast<int>(std::lround(double(width) * rose.height / rose.width));
    cv::Mat large;
    cv::resize(bgrOf(rose), large, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    return imageOfBgr(large);
}

// Changes only the header's stated size and leaves the image data as it was. The width sits at
// byte 16, after the 8-byte signature, the chunk length and its type; the string must hold at
// least 33 bytes.
std::string pngClaiming(std::string png, std::uint32_t width, std::uint32_t height) {
    putBe32(png, 16, width);
    putBe32(png, 20, height);
    // The checksum covers the 4-byte type and 13 bytes of header data, 17 from byte 12, so it is
    // computed after both sizes are written.
    putBe32(png, 29, crc32(std::string_view(png).substr(12, 17)));
    return png;
}

}  // namespace tessary::test
