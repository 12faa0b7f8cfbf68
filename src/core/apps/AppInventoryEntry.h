#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/support/Json.h"

namespace tessary {

// One application as one disk scan saw it installed: its identity, the data
// folders it owned and the identifiers and home-relative paths of its other
// data. The app-leftover stage of the scan makes one per installed app; the
// inventory store keeps them between scans so that data of an app removed
// since can still be attributed to it. A plain value.
struct AppInventoryEntry {
    std::optional<std::string> bundleID{};
    std::string appName{};  // the bundle's file name without ".app"
    std::optional<std::string> executable{};
    std::optional<std::string> displayName{};
    std::vector<std::string> dataDirs{};  // names in the user's Application Support folder
    Date lastSeen{};
    std::optional<std::vector<std::string>> extensionBundleIDs{};
    std::optional<std::vector<std::string>> appGroupIDs{};
    std::optional<bool> identityEvidenceComplete{};
    std::optional<std::vector<std::string>> residualPaths{};

    // The bundle identifier, else the app name, lower-cased: the key by which
    // the inventories of two scans are compared.
    std::string identityKey() const;

    // The bundle identifier (when present) followed by the extension bundle
    // identifiers, duplicates kept.
    std::vector<std::string> allBundleIDs() const;

    bool operator==(const AppInventoryEntry&) const = default;
};

// JSON form: the field names as keys, absent optionals left out, `lastSeen` as
// seconds since 2001-01-01 UTC.
Json::Value toJson(const AppInventoryEntry& entry);
void fromJson(const Json::Value& json, AppInventoryEntry& entry);

}  // namespace tessary
