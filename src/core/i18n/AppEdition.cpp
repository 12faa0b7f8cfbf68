/*
 * Builds the name and version texts from localized templates; the longer lines are composed from
 * the shorter functions, so a changed template or version shows up in all of them.
 */
#include "core/i18n/AppEdition.h"

#include "core/i18n/Localization.h"

namespace tessary::AppEdition {

std::string displayName() { return L("app.displayName"); }

std::string version() {
    constexpr std::string_view built = TESSARY_VERSION;
    return built.empty() ? std::string("3.0") : std::string(built);
}

std::string versionLine() { return versionLine(version()); }

std::string versionLine(std::string_view version) { return L("sidebar.version", version); }

std::string brandLine() { return displayName() + " \u00B7 " + versionLine(); }

}  // namespace tessary::AppEdition
