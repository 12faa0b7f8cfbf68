/*
 * Builds the palette and what derives from it: gradients, the lookup from model tokens to colours,
 * and the contrast figures for text on its backgrounds. The token list in the header expands here
 * into one accessor per token, and the lookups call those accessors, so a changed hex value
 * reaches them too. Colours written below as hex literals stand on their own.
 */
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessary {

// Shifts out one byte per channel and scales it to the range 0 to 1: 0x2A63F5 gives 42, 99 and
// 245, or about 0.165, 0.388 and 0.961.
QColor colorFromHex(std::uint32_t hex, double alpha) {
    QColor c;
    c.setRgbF(static_cast<float>(static_cast<double>((hex >> 16) & 0xFF) / 255.0),
              static_cast<float>(static_cast<double>((hex >> 8) & 0xFF) / 255.0),
              static_cast<float>(static_cast<double>(hex & 0xFF) / 255.0), static_cast<float>(alpha));
    return c;
}

QLinearGradient ThemeGradient::over(const QRectF& rect) const {
    // The end points are the corners of this rect, so a shape that moves or changes size needs a
    // new gradient.
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0.0, from);
    g.setColorAt(1.0, to);
    return g;
}

namespace Theme {

#define TESSARY_THEME_DEFINE(name, hex)            \
    const QColor& name() {                         \
        static const QColor c = colorFromHex(hex); \
        return c;                                  \
    }
TESSARY_THEME_COLORS(TESSARY_THEME_DEFINE)
#undef TESSARY_THEME_DEFINE

int colorCount() {
#define TESSARY_THEME_COUNT(name, hex) +1
    // Each token adds a +1 after the 0, so a list of three would read 0 +1 +1 +1 and the count
    // follows the list by itself.
    return 0 TESSARY_THEME_COLORS(TESSARY_THEME_COUNT);
#undef TESSARY_THEME_COUNT
}

const ThemeGradient& blueGradient() {
    // The same values as blueSoft and blue, repeated as literals: changing those tokens leaves
    // this gradient as it is.
    static const ThemeGradient g{colorFromHex(0x4F8CFF), colorFromHex(0x2A63F5)};
    return g;
}

const ThemeGradient& blueHeroGradient() {
    static const ThemeGradient g{colorFromHex(0x2563EB), colorFromHex(0x1D4ED8)};
    return g;
}

const ThemeGradient& purpleHeroGradient() {
    static const ThemeGradient g{colorFromHex(0x7C3AED), colorFromHex(0x6D28D9)};
    return g;
}

const QColor& color(ThemeColor token) {
    switch (token) {
        case ThemeColor::blue:
            return blue();
        case ThemeColor::iconBoxBlue:
            return iconBoxBlue();
        case ThemeColor::amber:
            return amber();
        case ThemeColor::amberBg:
            return amberBg();
        case ThemeColor::amberBg2:
            return amberBg2();
        case ThemeColor::amberDark:
            return amberDark();
        case ThemeColor::purple2:
            return purple2();
        case ThemeColor::purpleBg2:
            return purpleBg2();
        case ThemeColor::green:
            return green();
        case ThemeColor::greenBg:
            return greenBg();
        case ThemeColor::greenBg2:
            return greenBg2();
        case ThemeColor::greenDark:
            return greenDark();
        case ThemeColor::red:
            return red();
        case ThemeColor::redBg:
            return redBg();
        case ThemeColor::muted:
            return muted();
        case ThemeColor::pillBg:
            return pillBg();
    }
    // Reached by a token with no case above. As the switch has no default label, compilers that
    // check enum switches can report a missing case.
    return ink();
}

const QColor& textColor(ThemeColor token) {
    switch (token) {
        case ThemeColor::green:
            return greenDark();
        case ThemeColor::amber:
            return amberDark();
        case ThemeColor::purple2:
            return purpleDeep();
        // Tokens without a separate text shade keep their own colour: red stays red, while green
        // becomes greenDark.
        default:
            return color(token);
    }
}

double contrastRatio(const QColor& a, const QColor& b) {
    // Undoes the sRGB curve, because luminance is a weighted sum of linear light and not of the
    // stored values.
    const auto channel = [](float c) {
        const double v = c;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](const QColor& c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the argument order does not matter. White and black give
    // 1.05 / 0.05 = 21, equal colours give 1. Opacity is ignored.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const std::vector<TextPairing>& textPairings() {
#define TESSARY_PAIR(text, fill) \
    TextPairing { #text, #fill, text(), fill() }
    static const std::vector<TextPairing> pairs = [] {
        std::vector<TextPairing> out;
        // Body, secondary and hint text on the window's three grounds.
        for (const auto& [name, c] :
             {std::pair{"ink", ink()}, std::pair{"slate", slate()}, std::pair{"navText", navText()},
              std::pair{"muted", muted()}, std::pair{"faint", faint()}, std::pair{"blue", blue()},
              std::pair{"blueDeep", blueDeep()}, std::pair{"greenDark", greenDark()},
              std::pair{"amberDark", amberDark()}, std::pair{"red", red()}, std::pair{"purple", purple()},
              std::pair{"purpleDeep", purpleDeep()}}) {
            // Twelve text colours on three grounds make 36 entries; the nine tinted pairs and four
            // white ones below bring the list to 49.
            for (const auto& [ground, g] :
                 {std::pair{"canvas", canvas()}, std::pair{"white", white()}, std::pair{"surface", surface()}}) {
                out.push_back({name, ground, c, g});
            }
        }
        // Text on the tinted grounds of pills, tips and banners.
        out.push_back(TESSARY_PAIR(greenDark, greenBg));
        out.push_back(TESSARY_PAIR(amberDark, amberBg));
        out.push_back(TESSARY_PAIR(red, redBg));
        out.push_back(TESSARY_PAIR(muted, pillBg));
        out.push_back(TESSARY_PAIR(tipText, tipBg));
        out.push_back(TESSARY_PAIR(recoverText, recoverBg));
        out.push_back(TESSARY_PAIR(blueDeep, navActiveBg));
        out.push_back(TESSARY_PAIR(purpleDeep, purpleBg));
        out.push_back(TESSARY_PAIR(blue, iconBoxBlue));
        // White text on the filled buttons and hero cards.
        out.push_back(TextPairing{"white", "blue", white(), blue()});
        out.push_back(TextPairing{"white", "blueDeep", white(), blueDeep()});
        out.push_back(TextPairing{"white", "red", white(), red()});
        out.push_back(TextPairing{"white", "purple", white(), purple()});
        return out;
    }();
#undef TESSARY_PAIR
    return pairs;
}

const std::array<QColor, 5>& distributionPalette() {
    // The first three follow their tokens; the last two are defined only here.
    static const std::array<QColor, 5> colors{blueDeep(), blueSoft(), purple(), colorFromHex(0x38A3A5),
                                              colorFromHex(0xD49544)};
    return colors;
}

// Returned by value, unlike the tokens, because each alpha makes a different colour.
QColor white(double alpha) { return colorFromHex(0xFFFFFF, alpha); }
QColor black(double alpha) { return colorFromHex(0x000000, alpha); }

}  // namespace Theme
}  // namespace tessary
