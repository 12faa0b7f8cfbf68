#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/GroupKind.h"
#include "core/model/ScanItem.h"
#include "core/model/ThemeColor.h"
#include "core/support/Uuid.h"

namespace tessary {

// The confirmation card for the findings of one kind. Its texts live under
// "q." + localizationKeyPrefix + a suffix (".title", ".plan",
// ".explanation", ".scope", ".recoverable", ".tip").
struct DecisionQuestion {
    Uuid id = Uuid::random();
    GroupKind kind = GroupKind::systemCache;
    std::string localizationKeyPrefix{};
    std::string icon{};  // system symbol name
    ThemeColor iconColor = ThemeColor::blue;
    ThemeColor iconBackground = ThemeColor::iconBoxBlue;
    bool recoverableIsWarning = false;  // show the recoverability line as a warning
    std::vector<ScanItem> items{};

    std::string textKey(std::string_view suffix) const;
    std::string title() const;
    std::string planTitle() const;
    std::string explanation() const;
    std::string scope() const;
    std::string recoverable() const;
    std::string tip() const;

    std::int64_t totalSize() const;  // 0 for no items
    std::int64_t fileCount() const;

    bool operator==(const DecisionQuestion&) const = default;
};

}  // namespace tessary
