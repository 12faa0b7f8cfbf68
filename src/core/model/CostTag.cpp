/*
 * Gives each cost tag its localized label and a matching pair of foreground and background
 * colours. The two colour switches group the tags alike, so a change to one belongs in the other
 * too.
 */
#include "core/model/CostTag.h"

#include "core/i18n/Localization.h"

namespace tessary {

std::string labelKey(CostTag t) { return "cost." + std::string(rawValue(t)); }

std::string label(CostTag t) { return L(labelKey(t)); }

ThemeColor color(CostTag t) {
    switch (t) {
        case CostTag::rebuildable:
            return ThemeColor::green;
        case CostTag::redownload:
        case CostTag::needsConfirm:
            return ThemeColor::amber;
        case CostTag::irrecoverable:
            return ThemeColor::red;
    }
    // A value outside the enum gets the colour of the gravest cost, not a reassuring one.
    return ThemeColor::red;
}

ThemeColor background(CostTag t) {
    switch (t) {
        case CostTag::rebuildable:
            return ThemeColor::greenBg;
        case CostTag::redownload:
        case CostTag::needsConfirm:
            return ThemeColor::amberBg;
        case CostTag::irrecoverable:
            return ThemeColor::redBg;
    }
    return ThemeColor::redBg;
}

}  // namespace tessary
