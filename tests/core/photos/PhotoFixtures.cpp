/*
 * Draws and alters pictures for the photo tests with OpenCV, and writes a small EXIF block byte by
 * byte. The OpenCV variants read their input through view, which shares its pixels, let OpenCV
 * fill a new matrix and copy that into a fresh Image with fromMat, so the input is never changed.
 * Random choices come from generators seeded by the caller, which makes the order of the draws
 * part of each picture.
 */
#include "PhotoFixtures.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCodec.h"

namespace tessary::test {
namespace {

// Shares the image's pixels instead of copying them, so the image must outlive the matrix. OpenCV
// has no read-only matrix, hence the const_cast: callers may only read through it.
cv::Mat view(const Image& i) { return cv::Mat(i.height, i.width, CV_8UC3, const_cast<std::uint8_t*>(i.rgb.data())); }

Image fromMat(const cv::Mat& m) {
    Image out{m.cols, m.rows, {}};
    // A matrix can have gaps between its rows. The single copy below needs them packed, so such a
    // matrix is cloned first.
    cv::Mat c = m.isContinuous() ? m : m.clone();
    out.rgb.assign(c.data, c.data + c.total() * 3);
    return out;
}

}  // namespace

std::optional<Image> packagedPhotograph(const std::string& relative) {
    std::ifstream in(std::filesystem::path(kPackagedPhotographs) / relative, std::ios::binary);
    // A missing file and one that cannot be decoded both give no picture, so a caller cannot tell
    // the two apart.
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = ImageCodec::decode(bytes);
    if (!decoded) return std::nullopt;
    return std::move(decoded->image);
}

Image makeScene(std::uint32_t seed, int width, int height) {
    // The shapes and colours all draw from this one generator, so adding, removing or moving a
    // draw changes everything drawn after it for the same seed.
    std::mt19937 rng(seed);
    auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto colour = [&] { return cv::Scalar(u(0, 255), u(0, 255), u(0, 255)); };
    cv::Mat m(height, width, CV_8UC3);
    const cv::Scalar a = colour(), b = colour();
    const bool vertical = u(0, 1) == 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The share of the second colour: in a vertical gradient of 240 rows, row 0 gives 0,
            // row 120 gives 0.5, and the last row stays just below 1.
            const double t = vertical ? double(y) / height : double(x) / width;
            const cv::Scalar c = a * (1 - t) + b * t;
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(c[0]), cv::saturate_cast<uchar>(c[1]),
                                              cv::saturate_cast<uchar>(c[2]));
        }
    const int shapes = u(6, 12);
    for (int i = 0; i < shapes; ++i) {
        const cv::Point p(u(0, width), u(0, height));
        switch (u(0, 2)) {
            case 0:
                cv::ellipse(m, p, cv::Size(u(width / 20, width / 4), u(height / 20, height / 4)), u(0, 180), 0, 360,
                            colour(), cv::FILLED, cv::LINE_AA);
                break;
            case 1:
                cv::rectangle(m, p, cv::Point(p.x + u(-width / 3, width / 3), p.y + u(-height / 3, height / 3)),
                              colour(), cv::FILLED, cv::LINE_AA);
                break;
            default:
                cv::line(m, p, cv::Point(u(0, width), u(0, height)), colour(), u(2, 8), cv::LINE_AA);
        }
    }
    // Fine detail, as a photo has: thin strokes and sensor-like noise.
    for (int i = 0; i < 30; ++i)
        cv::line(m, cv::Point(u(0, width), u(0, height)), cv::Point(u(0, width), u(0, height)), colour(), 1);
    // randn draws from OpenCV's own generator, not from rng, so it needs its own seed to be
    // repeatable. Adding 1 keeps seed 0 from setting an all-zero state, out of which only zeros
    // would come.
    cv::theRNG().state = seed + 1;
    cv::Mat noise(m.size(), CV_16SC3), wide;
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
    // The noise is signed, so the sum is taken in 16 bits and clamped on the way back: 3 with
    // noise of -6 gives -3 and ends as 0 instead of wrapping round.
    m.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(m, CV_8UC3);
    return fromMat(m);
}

Image shifted(const Image& image, double fx, double fy) {
    // Fractions become pixels: 0.1 of a width of 320 moves the picture 32 pixels to the right. The
    // uncovered strip is filled by repeating the edge.
    const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, fx * image.width, 0, 1, fy * image.height);
    cv::Mat out;
    cv::warpAffine(view(image), out, t, view(image).size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return fromMat(out);
}

Image brightened(const Image& image, double factor) {
    cv::Mat out;
    // The conversion clamps, so 200 brightened by 1.5 becomes 255, not 300 wrapped to a dark
    // value.
    view(image).convertTo(out, CV_8UC3, factor);
    return fromMat(out);
}

Image recompressed(const Image& image, int quality) {
    auto bytes = ImageCodec::encodeJpeg(image, quality);
    auto back = ImageCodec::decode(*bytes);
    return back->image;
}

Image cropped(const Image& image, double fraction, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const double left = std::uniform_real_distribution<double>(0, 1)(rng);
    const double top = std::uniform_real_distribution<double>(0, 1)(rng);
    const int cw = static_cast<int>(std::lround(image.width * fraction));
    const int ch = static_cast<int>(std::lround(image.height * fraction));
    // With a width of 320 and a fraction of 0.1, 32 columns go. A left share of 0.25 takes 8 of
    // them from the left and 24 from the right, and the remaining 288 are scaled back to 320.
    const cv::Rect r(static_cast<int>(cw * left), static_cast<int>(ch * top), image.width - cw, image.height - ch);
    cv::Mat out;
    cv::resize(view(image)(r), out, view(image).size(), 0, 0, cv::INTER_LINEAR);
    return fromMat(out);
}

Image blurred(const Image& image, double sigma) {
    cv::Mat out;
    // A kernel size of zero makes OpenCV derive it from sigma.
    cv::GaussianBlur(view(image), out, cv::Size(0, 0), sigma);
    return fromMat(out);
}

Image flat(int width, int height, std::uint8_t value) {
    return Image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, value)};
}

Image checkerboard(int width, int height, int cell) {
    // Starts all black, so the loop paints just the white squares, those whose column and row
    // numbers add up to an even number. The top left one is white.
    Image out = flat(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (((x / cell) + (y / cell)) % 2 == 0)
                for (int c = 0; c < 3; ++c) out.rgb[(std::size_t(y) * width + x) * 3 + c] = 255;
    return out;
}

std::string exifBlock(int orientation, const std::string& dateTimeOriginal, double latitude, double longitude) {
    std::string b;
    auto u16 = [&](std::uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // One 12-byte directory entry. A value of up to four bytes stands in the last field itself; a
    // longer one is replaced there by its offset from the start of the block.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    // Layout: header(8) IFD0 at 8 with 3 entries (2+36+4=42) -> 50: Exif IFD with 1 entry (18) -> 68:
    // GPS IFD with 4 entries (54) -> 122: date text (20) -> 142: latitude (24) -> 166: longitude (24).
    b += "II";
    u16(42);
    u32(8);
    u16(3);
    entry(0x0112, 3, 1, static_cast<std::uint32_t>(orientation));
    // 50 and 68 are fixed offsets into the layout above. One more entry in this directory would
    // push everything behind it back by 12 bytes, and the offsets with it.
    entry(0x8769, 4, 1, 50);
    entry(0x8825, 4, 1, 68);
    u32(0);
    u16(1);
    entry(0x9003, 2, 20, 122);
    u32(0);
    u16(4);
    entry(1, 2, 2, latitude < 0 ? 'S' : 'N');
    entry(2, 5, 3, 142);
    entry(3, 2, 2, longitude < 0 ? 'W' : 'E');
    entry(4, 5, 3, 166);
    u32(0);
    std::string date = dateTimeOriginal;
    // Padded or cut to 19 characters, which with the zero byte makes the 20 announced above.
    // Another length would shift the coordinates away from offsets 142 and 166.
    date.resize(19, ' ');
    b += date;
    b += '\0';
    for (double v : {std::abs(latitude), std::abs(longitude)}) {
        // Splits into degrees, minutes and seconds: 73.25 gives 73, 15 and 0. The sign is already
        // in the N/S and E/W letters, and seconds are stored in thousandths.
        const double deg = std::floor(v), min = std::floor((v - deg) * 60), sec = ((v - deg) * 60 - min) * 60;
        u32(static_cast<std::uint32_t>(deg));
        u32(1);
        u32(static_cast<std::uint32_t>(min));
        u32(1);
        u32(static_cast<std::uint32_t>(std::lround(sec * 1000)));
        u32(1000);
    }
    return b;
}

}  // namespace tessary::test
