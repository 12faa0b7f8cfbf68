/*
 * Maps a sidebar section to its title's localization key and to its symbol name, through two
 * independent switches that return string literals, so the views stay valid for the whole run.
 */
#include "core/model/NavSection.h"

namespace tessary {

std::string_view titleKey(NavSection s) {
    switch (s) {
        case NavSection::home:
            return "nav.home";
        case NavSection::smartScan:
            return "nav.smartScan";
        case NavSection::photos:
            return "nav.photos";
        case NavSection::uninstall:
            return "nav.uninstall";
        case NavSection::settings:
            return "nav.settings";
    }
    // Reached only by a value outside the enumeration, which is then shown as home.
    return "nav.home";
}

std::string_view icon(NavSection s) {
    switch (s) {
        case NavSection::home:
            return "house";
        case NavSection::smartScan:
            return "sparkles";
        case NavSection::photos:
            return "photo.on.rectangle.angled";
        case NavSection::uninstall:
            return "trash.square";
        case NavSection::settings:
            return "gearshape";
    }
    return "house";
}

}  // namespace tessary
