#include "core/photos/ScreenshotSigns.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace tessary::ScreenshotSigns {
namespace {

// The words the tools start a screenshot's name with, folded to lower case
// and NFC. GNOME's "Screenshot from %s" as translated in each language the
// program ships (gnome-screenshot and GNOME Shell, older and newer
// wordings), KDE Spectacle's and Xfce's "Screenshot_…" and their
// translations, and the names other desktops give a file that may be copied
// in ("Screen Shot …", "屏幕快照 …").
constexpr std::array kNameStarts = {
    std::string_view("screenshot"),  // en: GNOME, Spectacle, Xfce, Android
    std::string_view("screen shot"),
    std::string_view("bildschirmfoto"),   // de
    std::string_view("capture d’écran"),  // fr
    std::string_view("capture d'écran"),
    std::string_view("capture_d’écran"),
    std::string_view("capture_d'écran"),
    std::string_view("captura de pantalla"),  // es
    std::string_view("captura_de_pantalla"),
    std::string_view("captura de tela"),  // pt-BR
    std::string_view("captura_de_tela"),
    std::string_view("captura de ecrã"),  // pt-PT
    std::string_view("captura_de_ecrã"),
    std::string_view("снимок экрана"),  // ru
    std::string_view("снимок_экрана"),
    std::string_view("スクリーンショット"),  // ja
    std::string_view("스크린샷"),            // ko
    std::string_view("截图"),                // zh-Hans
    std::string_view("屏幕截图"),
    std::string_view("截屏"),
    std::string_view("屏幕快照"),
    std::string_view("螢幕擷圖"),  // zh-Hant
    std::string_view("螢幕截圖"),
    std::string_view("擷圖"),
    std::string_view("截圖"),
    std::string_view("螢幕快照"),
};

// The programs whose "Software" mark says the PNG is a screenshot.
constexpr std::array kTools = {
    std::string_view("gnome-screenshot"),
    std::string_view("gnome-shell"),
    std::string_view("spectacle"),
    std::string_view("flameshot"),
    std::string_view("xfce4-screenshooter"),
    std::string_view("scrot"),
    std::string_view("ksnip"),
    std::string_view("shutter"),
};

std::string foldedName(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    u.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString normal = nfc->normalize(u, status);
        if (U_SUCCESS(status)) u = normal;
    }
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool isDigits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// scrot's "%Y-%m-%d-%H%M%S_%wx%h_scrot": "2024-01-02-101112_1920x1080_scrot".
bool isScrotStem(std::string_view stem) {
    constexpr std::string_view kSuffix = "_scrot";
    if (!stem.ends_with(kSuffix)) return false;
    stem.remove_suffix(kSuffix.size());
    const auto sizeAt = stem.rfind('_');
    if (sizeAt == std::string_view::npos) return false;
    const std::string_view size = stem.substr(sizeAt + 1);
    const auto x = size.find('x');
    if (x == std::string_view::npos || !isDigits(size.substr(0, x)) || !isDigits(size.substr(x + 1))) return false;
    const std::string_view when = stem.substr(0, sizeAt);  // "2024-01-02-101112"
    return when.size() == 17 && isDigits(when.substr(0, 4)) && when[4] == '-' && isDigits(when.substr(5, 2)) &&
           when[7] == '-' && isDigits(when.substr(8, 2)) && when[10] == '-' && isDigits(when.substr(11, 6));
}

std::uint32_t pngBe32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

bool namesTool(std::string_view value) {
    const std::string v = foldedName(value);
    return std::ranges::any_of(kTools, [&](std::string_view tool) { return v.find(tool) != std::string::npos; });
}

}  // namespace

bool isScreenshotName(std::string_view name) {
    const std::string n = foldedName(name);
    if (std::ranges::any_of(kNameStarts, [&](std::string_view start) { return n.starts_with(start); })) return true;
    const auto dot = n.rfind('.');
    return isScrotStem(std::string_view(n).substr(0, dot == std::string::npos ? n.size() : dot));
}

bool hasToolMark(std::string_view png) {
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // Text chunks of interest are small; a larger one is not read.
    constexpr std::uint32_t kMaxTextChunk = 4096;
    constexpr int kMaxChunks = 64;
    if (!png.starts_with(kSignature)) return false;
    std::size_t at = kSignature.size();
    for (int n = 0; n < kMaxChunks && png.size() - at >= 12; ++n) {
        const std::uint32_t length = pngBe32(png, at);
        const std::string_view type = png.substr(at + 4, 4);
        if (type == "IDAT" || type == "IEND") return false;
        if (length > png.size() - at - 12) return false;
        const std::string_view data = png.substr(at + 8, length);
        if ((type == "tEXt" || type == "iTXt") && length <= kMaxTextChunk) {
            const auto nul = data.find('\0');
            if (nul != std::string_view::npos && data.substr(0, nul) == "Software") {
                std::string_view value = data.substr(nul + 1);
                if (type == "iTXt") {
                    // Compression flag, method, language, translated keyword;
                    // a compressed value is not inflated.
                    if (value.size() < 2 || value[0] != '\0') return false;
                    value.remove_prefix(2);
                    for (int skip = 0; skip < 2; ++skip) {
                        const auto end = value.find('\0');
                        if (end == std::string_view::npos) return false;
                        value.remove_prefix(end + 1);
                    }
                }
                if (namesTool(value)) return true;
            }
        }
        at += 12 + std::size_t(length);
    }
    return false;
}

}  // namespace tessary::ScreenshotSigns
