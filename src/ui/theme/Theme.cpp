#include "ui/theme/Theme.h"

namespace tessary {

QColor colorFromHex(std::uint32_t hex, double alpha) {
    QColor c;
    c.setRgbF(static_cast<float>(static_cast<double>((hex >> 16) & 0xFF) / 255.0),
              static_cast<float>(static_cast<double>((hex >> 8) & 0xFF) / 255.0),
              static_cast<float>(static_cast<double>(hex & 0xFF) / 255.0), static_cast<float>(alpha));
    return c;
}

QLinearGradient ThemeGradient::over(const QRectF& rect) const {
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
    return 0 TESSARY_THEME_COLORS(TESSARY_THEME_COUNT);
#undef TESSARY_THEME_COUNT
}

const ThemeGradient& blueGradient() {
    static const ThemeGradient g{colorFromHex(0x4F8CFF), colorFromHex(0x2F6BFF)};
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
    return ink();
}

const std::array<QColor, 5>& distributionPalette() {
    static const std::array<QColor, 5> colors{blueDeep(), blueSoft(), purple(), colorFromHex(0x38A3A5),
                                              colorFromHex(0xD49544)};
    return colors;
}

QColor white(double alpha) { return colorFromHex(0xFFFFFF, alpha); }
QColor black(double alpha) { return colorFromHex(0x000000, alpha); }

}  // namespace Theme
}  // namespace tessary
