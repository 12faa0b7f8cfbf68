/*
 * Derives an inventory entry's comparison key and identifier list, and converts the entry to and
 * from JSON.
 */
#include "core/apps/AppInventoryEntry.h"

#include "core/apps/AppText.h"

namespace tessary {

// "com.Acme.Editor" gives "com.acme.editor", and an app named "Editor" without an identifier gives
// "editor". An app that gains an identifier between scans therefore changes its key.
std::string AppInventoryEntry::identityKey() const { return AppText::lower(bundleID ? *bundleID : appName); }

std::vector<std::string> AppInventoryEntry::allBundleIDs() const {
    std::vector<std::string> out;
    if (bundleID) out.push_back(*bundleID);
    if (extensionBundleIDs) out.insert(out.end(), extensionBundleIDs->begin(), extensionBundleIDs->end());
    return out;
}

// The key texts must stay the same as in the reader below, or saved inventories lose fields when
// loaded.
Json::Value toJson(const AppInventoryEntry& e) {
    Json::Value j = Json::Value::object();
    Json::putOpt(j, "bundleID", e.bundleID);
    Json::put(j, "appName", e.appName);
    Json::putOpt(j, "executable", e.executable);
    Json::putOpt(j, "displayName", e.displayName);
    Json::put(j, "dataDirs", e.dataDirs);
    Json::put(j, "lastSeen", e.lastSeen);
    Json::putOpt(j, "extensionBundleIDs", e.extensionBundleIDs);
    Json::putOpt(j, "appGroupIDs", e.appGroupIDs);
    Json::putOpt(j, "identityEvidenceComplete", e.identityEvidenceComplete);
    Json::putOpt(j, "residualPaths", e.residualPaths);
    return j;
}

// Name, data folders and time are required, while the rest may be missing, so an entry written
// without them can still be read.
void fromJson(const Json::Value& j, AppInventoryEntry& e) {
    Json::opt(j, "bundleID", e.bundleID);
    Json::req(j, "appName", e.appName);
    Json::opt(j, "executable", e.executable);
    Json::opt(j, "displayName", e.displayName);
    Json::req(j, "dataDirs", e.dataDirs);
    Json::req(j, "lastSeen", e.lastSeen);
    Json::opt(j, "extensionBundleIDs", e.extensionBundleIDs);
    Json::opt(j, "appGroupIDs", e.appGroupIDs);
    Json::opt(j, "identityEvidenceComplete", e.identityEvidenceComplete);
    Json::opt(j, "residualPaths", e.residualPaths);
}

}  // namespace tessary
