#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <array>
#include <cstdint>
#include <vector>

#include "core/model/ThemeColor.h"

namespace tessary {

// A colour from a 0xRRGGBB value (bits 24 to 31 ignored) in sRGB, with an
// opacity.
QColor colorFromHex(std::uint32_t hex, double alpha = 1.0);

// A two-colour linear gradient from the top-leading to the bottom-trailing
// corner of whatever it fills.
struct ThemeGradient {
    QColor from;
    QColor to;
    QLinearGradient over(const QRectF& rect) const;
};

// The palette every screen draws with. Each token is built once, on first
// use (function-local statics, safe when first uses race), and never changes.
// Screens take their colours from here only.
// clang-format off
#define TESSARY_THEME_COLORS(X) \
    X(blue, 0x2A63F5) \
    X(blueSoft, 0x4F8CFF) \
    X(blueDeep, 0x1D4ED8) \
    X(navActiveBg, 0xE7F0FF) \
    X(iconBoxBlue, 0xEEF4FF) \
    X(ink, 0x0F172A) \
    X(slate, 0x1E293B) \
    X(navText, 0x475569) \
    X(iconGray, 0x6B7686) \
    X(muted, 0x5D6C80) \
    X(faint, 0x657387) \
    X(faint2, 0x9AA6B6) \
    X(faint3, 0xB6C0CC) \
    X(sidebarBg, 0xF7F9FC) \
    X(surface, 0xF7F9FC) \
    X(border, 0xEAEEF3) \
    X(line, 0xEEF1F5) \
    X(cardBorder, 0xE8ECF2) \
    X(divider, 0xF1F4F8) \
    X(green, 0x16A34A) \
    X(greenDark, 0x15803D) \
    X(greenBg, 0xECFDF3) \
    X(greenBg2, 0xE7F8EE) \
    X(amber, 0xF59E0B) \
    X(amberBg, 0xFEF6E7) \
    X(amberBg2, 0xFEF3E2) \
    X(amberDark, 0xB45309) \
    X(tipBg, 0xFFF8EC) \
    X(tipBorder, 0xFCE9C9) \
    X(tipText, 0x85690C) \
    X(tipIcon, 0xD9920A) \
    X(red, 0xD12020) \
    X(redBg, 0xFEF2F2) \
    X(purple, 0x7C3AED) \
    X(purpleBg, 0xF3EEFF) \
    X(purple2, 0x8B5CF6) \
    X(purpleBg2, 0xF1ECFE) \
    X(purpleDeep, 0x6D28D9) \
    X(pillBg, 0xEEF2F7) \
    X(track, 0xE5E9F0) \
    X(ringTrack, 0xE6EBF2) \
    X(diskTrack, 0xE8EDF3) \
    X(skipBorder, 0xD8DEE7) \
    X(recoverBg, 0xEFF4FF) \
    X(recoverBorder, 0xDCE7FF) \
    X(recoverText, 0x3B5BA9) \
    X(canvas, 0xFCFCFC) \
    X(focusRing, 0x2A63F5)
// clang-format on

namespace Theme {

#define TESSARY_THEME_DECLARE(name, hex) const QColor& name();
TESSARY_THEME_COLORS(TESSARY_THEME_DECLARE)
#undef TESSARY_THEME_DECLARE

// The number of palette tokens.
int colorCount();

const ThemeGradient& blueGradient();
const ThemeGradient& blueHeroGradient();
const ThemeGradient& purpleHeroGradient();

// The colour of a token that a model value names.
const QColor& color(ThemeColor token);

// The colour to write text in where a token names a fill or symbol colour
// (a status pill's green or amber): the darker shade of the same hue, so
// that the text stays readable on the light backgrounds.
const QColor& textColor(ThemeColor token);

// WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// Every colour text is drawn in, with each background it is drawn on.
struct TextPairing {
    const char* text;
    const char* background;
    QColor foreground;
    QColor fill;
};
const std::vector<TextPairing>& textPairings();

// The five colours of a size distribution, in the order its parts take them.
const std::array<QColor, 5>& distributionPalette();

// Plain white and black at an opacity, for overlays on gradients.
QColor white(double alpha = 1.0);
QColor black(double alpha = 1.0);

}  // namespace Theme
}  // namespace tessary
