/*
 * Defines the tags for what a deletion costs, with their raw texts, and declares the label and
 * colours that present them.
 */
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/model/ModelEnum.h"
#include "core/model/ThemeColor.h"

namespace tessary {

// What deleting a finding costs. Raw value = case name.
enum class CostTag { rebuildable, redownload, needsConfirm, irrecoverable };

// labelKey builds localization keys from these texts, so renaming one also calls for a renamed
// entry in the translations.
inline constexpr std::array<Json::EnumName<CostTag>, 4> kCostTagNames{{
    {CostTag::rebuildable, "rebuildable"},
    {CostTag::redownload, "redownload"},
    {CostTag::needsConfirm, "needsConfirm"},
    {CostTag::irrecoverable, "irrecoverable"},
}};
constexpr std::span<const Json::EnumName<CostTag>> enumNames(CostTag) { return kCostTagNames; }

std::string labelKey(CostTag t);  // "cost." + raw value
std::string label(CostTag t);
ThemeColor color(CostTag t);
ThemeColor background(CostTag t);

}  // namespace tessary
