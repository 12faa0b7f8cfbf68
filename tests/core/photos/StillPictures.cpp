#include "StillPictures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "CraftedPictures.h"
#include "platform/image/ImageCodec.h"
#include "support/TempDir.h"

namespace tessary::test {
namespace {

cv::Mat bgrOf(const Image& image) {
    cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data())), bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

Image imageOfBgr(const cv::Mat& bgr) {
    Image out{bgr.cols, bgr.rows, std::vector<std::uint8_t>(std::size_t(bgr.cols) * bgr.rows * 3)};
    cv::Mat rgb(out.height, out.width, CV_8UC3, out.rgb.data());
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return out;
}

std::string encoded(const std::string& ext, const cv::Mat& mat, const std::vector<int>& params = {}) {
    std::vector<std::uint8_t> buf;
    if (!cv::imencode("." + ext, mat, buf, params)) return {};
    return std::string(buf.begin(), buf.end());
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
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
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

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

std::vector<StillFile> stillFiles(const Image& source) {
    const cv::Mat bgr = bgrOf(source);
    std::vector<StillFile> files;
    const auto add = [&](std::string name, std::string ext, std::string bytes, Image expected, double tolerance) {
        if (!bytes.empty()) files.push_back({std::move(name), std::move(ext), std::move(bytes), expected, tolerance});
    };
    const std::string png = encoded("png", bgr);
    add("png 8-bit rgb", "png", png, source, 0.01);

    // 16 bits a sample, with a transparent top-left corner that shows white.
    cv::Mat bgra16;
    cv::cvtColor(bgr, bgra16, cv::COLOR_BGR2BGRA);
    bgra16.convertTo(bgra16, CV_16UC4, 257.0);
    Image cornerWhite = source;
    for (int y = 0; y < source.height / 4; ++y)
        for (int x = 0; x < source.width / 4; ++x) {
            bgra16.at<cv::Vec4w>(y, x)[3] = 0;
            for (int c = 0; c < 3; ++c) cornerWhite.rgb[(std::size_t(y) * source.width + x) * 3 + c] = 255;
        }
    add("png 16-bit rgba", "png", encoded("png", bgra16), cornerWhite, 0.01);

    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Mat greyBgr;
    cv::cvtColor(grey, greyBgr, cv::COLOR_GRAY2BGR);
    add("png 8-bit grey", "png", encoded("png", grey), imageOfBgr(greyBgr), 0.01);
    add("png 8-bit palette", "png", imageMagick(png, {"-colors", "256"}, "png8"), source, 6);

    add("webp lossy", "webp", encoded("webp", bgr, {cv::IMWRITE_WEBP_QUALITY, 90}), source, 4);
    add("webp lossless", "webp", encoded("webp", bgr, {cv::IMWRITE_WEBP_QUALITY, 101}), source, 0.01);
    add("gif", "gif", imageMagick(png, {}, "gif"), source, 6);
    add("gif interlaced", "gif", imageMagick(png, {"-interlace", "GIF"}, "gif"), source, 6);
    add("tiff", "tiff", encoded("tiff", bgr), source, 0.01);
    add("bmp", "bmp", encoded("bmp", bgr), source, 0.01);
    return files;
}

std::string stillBytes(const Image& image, const std::string& extension) { return encoded(extension, bgrOf(image)); }

std::optional<Image> enlargedPhotograph(int width) {
    const auto jpeg = realPhotograph();
    if (!jpeg) return std::nullopt;
    const auto decoded = ImageCodec::decode(*jpeg);
    if (!decoded) return std::nullopt;
    const Image& rose = decoded->image;
    const int height = static_cast<int>(std::lround(double(width) * rose.height / rose.width));
    cv::Mat large;
    cv::resize(bgrOf(rose), large, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    return imageOfBgr(large);
}

std::string pngClaiming(std::string png, std::uint32_t width, std::uint32_t height) {
    putBe32(png, 16, width);
    putBe32(png, 20, height);
    putBe32(png, 29, crc32(std::string_view(png).substr(12, 17)));
    return png;
}

}  // namespace tessary::test
