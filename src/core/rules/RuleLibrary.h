#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/model/DecisionQuestion.h"
#include "core/model/GroupKind.h"
#include "core/model/ScanGroup.h"
#include "core/model/ThemeColor.h"

namespace tessary {

// Turns a scan's groups into the confirmation cards shown before cleaning,
// one per kind of finding, in a fixed order that does not depend on the
// order of the groups. Pure; any thread. The card table is built once.
namespace RuleLibrary {

struct QuestionMeta {
    GroupKind kind;
    std::string keyPrefix;
    std::string icon;
    ThemeColor iconColor;
    ThemeColor iconBackground;
    bool warning = false;
    // When present, only the group's items for which it holds go on the card.
    std::function<bool(const ScanItem&)> filter;
};

// The 18 rows of the card table, in card order.
const std::vector<QuestionMeta>& metas();

// An item under a "/Mail Downloads/" folder.
bool isMailDownload(const ScanItem& item);

// System-cache cards first (Xcode caches, Xcode device data, other system
// caches), then one card per table row whose group (the first of its kind)
// keeps at least one item.
std::vector<DecisionQuestion> questions(const std::vector<ScanGroup>& groups);

}  // namespace RuleLibrary
}  // namespace tessary
