/*
 * Turns a risk level into its label, foreground colour and background colour; label() goes through
 * labelKey(), so the key is chosen in one place.
 */
#include "core/model/RiskTag.h"

#include "core/i18n/Localization.h"

namespace tessary {

std::string_view labelKey(RiskTag t) {
    switch (t) {
        case RiskTag::safe:
            return "risk.safe";
        case RiskTag::caution:
            return "risk.caution";
        case RiskTag::high:
            return "risk.high";
    }
    // A value outside the enumeration reads as high, so an unknown risk is never shown as a lower
    // one; color() and background() fall back the same way.
    return "risk.high";
}

std::string label(RiskTag t) { return L(labelKey(t)); }

ThemeColor color(RiskTag t) {
    switch (t) {
        case RiskTag::safe:
            return ThemeColor::green;
        case RiskTag::caution:
            return ThemeColor::amber;
        case RiskTag::high:
            return ThemeColor::red;
    }
    return ThemeColor::red;
}

ThemeColor background(RiskTag t) {
    switch (t) {
        case RiskTag::safe:
            return ThemeColor::greenBg;
        case RiskTag::caution:
            return ThemeColor::amberBg;
        case RiskTag::high:
            return ThemeColor::redBg;
    }
    return ThemeColor::redBg;
}

}  // namespace tessary
