#include "core/photos/ScreenshotSigns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "StillPictures.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "platform/image/Exif.h"
#include "platform/image/ImageCodec.h"

namespace tessary {
namespace ScreenshotSignsTest {

using test::LibraryFixture;
using test::makeScene;

std::uint32_t crcOf(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

std::string chunk(std::string_view type, std::string_view data) {
    const std::string body = std::string(type) + std::string(data);
    return be32(std::uint32_t(data.size())) + body + be32(crcOf(body));
}

// The PNG with `extra` chunks put right after its header (or, when `late`,
// just before its end, after the image data).
std::string pngWith(const std::string& png, const std::string& extra, bool late = false) {
    constexpr std::size_t kAfterHeader = 8 + 25;
    if (late) return png.substr(0, png.size() - 12) + extra + png.substr(png.size() - 12);
    return png.substr(0, kAfterHeader) + extra + png.substr(kAfterHeader);
}

std::string text(std::string_view keyword, std::string_view value) {
    return chunk("tEXt", std::string(keyword) + '\0' + std::string(value));
}

std::string itxt(std::string_view keyword, std::string_view value, bool compressed = false) {
    return chunk("iTXt", std::string(keyword) + '\0' + (compressed ? '\1' : '\0') + '\0' + "en" + '\0' + '\0' +
                             std::string(value));
}

// An EXIF block whose first folder names the camera.
std::string cameraExif(std::string_view make) {
    std::string b = "II";
    b += std::string("\x2A\x00\x08\x00\x00\x00", 6);
    b += std::string("\x01\x00", 2);                   // one entry
    b += std::string("\x0F\x01\x02\x00", 4);           // Make, ASCII
    b += std::string{char(make.size() + 1), 0, 0, 0};  // count
    b += std::string{26, 0, 0, 0};                     // at 26
    b += std::string(4, '\0');                         // no next folder
    b += std::string(make) + '\0';
    return b;
}

// The names each tool gives a screenshot, in each language the program
// ships, are screenshots' names; a photo's and a bare date are not.
TEST(ScreenshotSigns, TheToolsNamesInEveryLanguageAreKnown) {
    const char* const screenshots[] = {
        // GNOME Shell and gnome-screenshot, older and newer wordings
        "Screenshot from 2024-01-02 10-11-12.png",
        "Screenshot From 2024-01-02 10-11-12.png",
        "Screenshot from 2016-03-04 05:06:07.png",
        "Bildschirmfoto vom 2024-01-02 10-11-12.png",
        "Capture d’écran du 2024-01-02 10-11-12.png",
        "Capture d'écran de 2016-03-04 05-06-07.png",
        "Captura de pantalla de 2024-01-02 10-11-12.png",
        "Captura de tela de 2024-01-02 10-11-12.png",
        "Captura de ecrã de 2024-01-02 10-11-12.png",
        "Снимок экрана от 2024-01-02 10-11-12.png",
        "снимок экрана от 2024-01-02 10-11-12.png",
        "スクリーンショット 2024-01-02 10-11-12.png",
        "스크린샷, 2024-01-02 10-11-12.png",
        "截图 2024-01-02 10-11-12.png",
        "屏幕截图 2024-01-02 10-11-12.png",
        "螢幕擷圖 2024-01-02 10-11-12.png",
        "螢幕截圖 2024-01-02 10-11-12.png",
        // KDE Spectacle, English and translated
        "Screenshot_20240102_101112.png",
        "Bildschirmfoto_20240102_101112.png",
        "Capture d'écran_20240102_101112.png",
        "Captura de pantalla_20240102_101112.png",
        "Снимок экрана_20240102_101112.png",
        // Xfce screenshooter
        "Screenshot_2024-01-02_10-11-12.png",
        // scrot
        "2024-01-02-101112_1920x1080_scrot.png",
        // Case and composition as another system writes them
        "SCREENSHOT_2024.PNG",
        "Capture d’e\xCC\x81\x63ran du 2024-01-02 10-11-12.png",
    };
    for (const char* name : screenshots) EXPECT_TRUE(ScreenshotSigns::isScreenshotName(name)) << name;

    const char* const photos[] = {
        "IMG_20240102_101112.jpg",
        "DSC01234.JPG",
        "2024-01-02_10-11.png",
        "2024-01-02 10.11.12.jpg",
        "holiday scrot.png",
        "2024-01-02-101112_scrot.png",
        "Captura.png",
        "Bildschirm.png",
        "vacation.png",
    };
    for (const char* name : photos) EXPECT_FALSE(ScreenshotSigns::isScreenshotName(name)) << name;
}

// A PNG carries a tool's mark in a "Software" text chunk before its image
// data; another program's mark, a compressed value, a mark after the image
// data or a damaged chunk say nothing.
TEST(ScreenshotSigns, ATextChunkNamingAToolMarksAScreenshot) {
    const std::string png = test::stillBytes(makeScene(51, 64, 48), "png");
    ASSERT_TRUE(png.starts_with("\x89PNG"));
    struct Case {
        const char* what;
        std::string bytes;
        bool marked;
    };
    const Case cases[] = {
        {"gnome", pngWith(png, text("Software", "gnome-screenshot")), true},
        {"spectacle", pngWith(png, text("Comment", "x") + itxt("Software", "Spectacle 24.02")), true},
        {"flameshot", pngWith(png, text("Software", "Flameshot")), true},
        {"xfce", pngWith(png, text("Software", "xfce4-screenshooter")), true},
        {"plain", png, false},
        {"gimp", pngWith(png, text("Software", "GIMP 2.10")), false},
        {"title", pngWith(png, text("Title", "gnome-screenshot")), false},
        {"compressed", pngWith(png, itxt("Software", "x\x9c", true)), false},
        {"late", pngWith(png, text("Software", "gnome-screenshot"), true), false},
        {"cut", pngWith(png, text("Software", "gnome-screenshot")).substr(0, 40), false},
        {"no png", "GIF89a" + text("Software", "gnome-screenshot"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ScreenshotSigns::hasToolMark(c.bytes), c.marked) << c.what;
}

// In the library: a picture named as a screenshot is one, unless a camera
// took it (its EXIF names a maker); a PNG with a tool's mark is one whatever
// its name (Flameshot's bare date); a photo's name is not.
TEST(ScreenshotSigns, TheLibraryKnowsScreenshotsByNameOrMarkButNeverACameraPhoto) {
    EXPECT_EQ(Exif::read(cameraExif("Canon")).make, "Canon");
    LibraryFixture f;
    const Image scene = makeScene(52, 64, 48);
    const auto jpeg = [&](const std::string& exif) { return *ImageCodec::encodeJpeg(scene, 90, {exif, {}}); };
    const std::string png = test::stillBytes(scene, "png");
    struct Case {
        std::string name;
        std::string bytes;
        bool screenshot;
    };
    const Case cases[] = {
        {"Bildschirmfoto vom 2024-01-02 10-11-12.jpg", jpeg({}), true},
        {"Screenshot_20240102_101112.jpg", jpeg(cameraExif("Canon")), false},
        {"Снимок экрана от 2024-01-02 10-11-12.png", png, true},
        {"2024-01-02_10-11.png", pngWith(png, text("Software", "Flameshot")), true},
        {"2024-01-03_10-11.png", png, false},
        {"IMG_1234.jpg", jpeg(cameraExif("Canon")), false},
        {"vacation.jpg", jpeg({}), false},
    };
    for (const auto& c : cases) f.writeBytes(c.name, c.bytes);
    PhotoFolderLibrary lib(f.options());
    const auto refs = lib.fetchAssets();
    ASSERT_EQ(refs.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto it = std::ranges::find_if(refs, [&](const auto& r) { return r.relativePath == c.name; });
        ASSERT_NE(it, refs.end()) << c.name;
        EXPECT_EQ(it->isScreenshot, c.screenshot) << c.name;
    }
}

}  // namespace ScreenshotSignsTest
}  // namespace tessary
