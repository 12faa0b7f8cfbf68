#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "core/support/Json.h"

namespace tessary {

// The remembered quick-clean choice: the rule ids the user kept selected.
struct QuickCleanPreferences {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    bool hasSavedSelection = false;
    std::set<std::string> enabledRuleIDs;
    Date updatedAt = std::chrono::system_clock::now();

    bool operator==(const QuickCleanPreferences&) const = default;
};

// All four keys are required when reading; "enabledRuleIDs" is written as an
// array without repeats.
Json::Value toJson(const QuickCleanPreferences& v);
void fromJson(const Json::Value& j, QuickCleanPreferences& v);

}  // namespace tessary
