#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/GroupKind.h"
#include "core/model/ScanGroup.h"
#include "core/model/ScanItem.h"

namespace tessary {

// Which findings a quick clean shows and may choose, and the stable rule id
// that lets a choice made on one scan apply to the next. Pure functions over
// values; the home folder is read from the machine once, on first use.
namespace QuickCleanRuleCatalog {

// Drops deep-analysis and unknown-large groups, read-only items outside
// app-leftover groups, and the groups left empty; order is kept.
std::vector<ScanGroup> visibleGroups(const std::vector<ScanGroup>& groups);

// False for deep-analysis and unknown-large findings, else whether the item
// is not read-only.
bool isEligible(const ScanItem& item, GroupKind group);

// The rule id of a choosable finding; nothing for one that is not eligible.
std::optional<std::string> ruleID(const ScanItem& item, GroupKind group);
// The same against an explicit home folder.
std::optional<std::string> ruleID(const ScanItem& item, GroupKind group, std::string_view home);

// Lower-cased, every code point outside letters, marks and digits turned
// into "-" (runs are not merged), "-" trimmed from both ends; "item" when
// nothing is left.
std::string slug(std::string_view text);

// The standardized path with the home folder written "~", each component
// slugged, joined with ".".
std::string normalized(std::string_view path, std::string_view home);

}  // namespace QuickCleanRuleCatalog
}  // namespace tessary
