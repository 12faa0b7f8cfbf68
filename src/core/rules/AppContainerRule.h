#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/support/Json.h"

namespace tessary {

// Attribution of sandbox container identifiers to the app that owns them.
// The rule pack carries a section of these; the container catalog adds its
// own (from casks, the previous inventory and chat-app rules).
struct AppContainerRule {
    std::string id;
    std::vector<std::string> bundleIDs;
    std::vector<std::string> appNames;
    std::vector<std::string> containerIDs;
    bool readOnly = false;

    bool operator==(const AppContainerRule&) const = default;
};

// Reading: "readOnly" absent or null means false. Writing: all five keys.
Json::Value toJson(const AppContainerRule& v);
void fromJson(const Json::Value& j, AppContainerRule& v);

}  // namespace tessary
