#pragma once

namespace tessary {

// The shared theme's colour tokens that model values name for their icons,
// tags and cards. The values only carry the token; the interface layer maps
// each token to its colour.
enum class ThemeColor {
    blue,
    iconBoxBlue,
    amber,
    amberBg,
    amberBg2,
    amberDark,
    purple2,
    purpleBg2,
    green,
    greenBg,
    greenBg2,
    greenDark,
    red,
    redBg,
    muted,
    pillBg,
};

}  // namespace tessary
