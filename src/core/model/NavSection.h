#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/model/ModelEnum.h"

namespace tessary {

// The sidebar sections, in sidebar order. Raw value (and id) = case name.
enum class NavSection { home, smartScan, photos, uninstall, settings };

inline constexpr std::array<Json::EnumName<NavSection>, 5> kNavSectionNames{{
    {NavSection::home, "home"},
    {NavSection::smartScan, "smartScan"},
    {NavSection::photos, "photos"},
    {NavSection::uninstall, "uninstall"},
    {NavSection::settings, "settings"},
}};
constexpr std::span<const Json::EnumName<NavSection>> enumNames(NavSection) { return kNavSectionNames; }

std::string_view titleKey(NavSection s);  // "nav." + raw value
std::string_view icon(NavSection s);      // system symbol name

}  // namespace tessary
