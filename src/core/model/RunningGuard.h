#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/support/JsonFwd.h"

namespace tessary {

// Applications (by bundle identifier) and processes (by name) that must not
// be running while a finding is cleaned. Also a field of the rule pack's
// entries. JSON: "apps" and "processes", each written only when present.
struct RunningGuard {
    std::optional<std::vector<std::string>> apps{};
    std::optional<std::vector<std::string>> processes{};

    bool operator==(const RunningGuard&) const = default;
};

Json::Value toJson(const RunningGuard& g);
void fromJson(const Json::Value& j, RunningGuard& g);

}  // namespace tessary

template <>
struct std::hash<tessary::RunningGuard> {
    std::size_t operator()(const tessary::RunningGuard& v) const;
};
