/*
 * Turns uninstall rules into and out of JSON and gives callers one uniform list of path rules,
 * whichever of two forms a rule was written in. Writing and reading go field by field, with
 * separate calls for required and optional members. The key texts must stay the same in each pair
 * of functions, or a written value could not be read back.
 */
#include "core/rules/UninstallRules.h"
#include "core/support/Json.h"

namespace tessary {

// The role "game" gives "uninstall.role.game", so changing a raw value also changes the key that
// is looked up.
std::string titleKey(UninstallDataRole role) { return "uninstall.role." + std::string(Json::enumText(role)); }

std::vector<SpecialUninstallPathRule> SpecialUninstallRule::pathRules() const {
    // An empty list counts like an absent one and falls through to reviewPaths. The two forms are
    // not merged: a single entry in paths makes reviewPaths unused.
    if (paths && !paths->empty()) return *paths;
    std::vector<SpecialUninstallPathRule> out;
    if (!reviewPaths) return out;
    for (const auto& p : *reviewPaths) {
        // The optional members stay unset, so a plain review path has no exceptions and no
        // condition on other owners.
        SpecialUninstallPathRule rule;
        rule.path = p;
        rule.role = UninstallDataRole::associatedData;
        rule.selection = UninstallSelectionPolicy::review;
        rule.action = UninstallRuleAction::trash;
        out.push_back(std::move(rule));
    }
    return out;
}

Json::Value toJson(const UninstallPatch& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "bundleID", v.bundleID);
    Json::put(j, "paths", v.paths);
    return j;
}

void fromJson(const Json::Value& j, UninstallPatch& v) {
    Json::req(j, "bundleID", v.bundleID);
    Json::req(j, "paths", v.paths);
}

Json::Value toJson(const SpecialUninstallPathRule& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "path", v.path);
    Json::put(j, "role", v.role);
    Json::put(j, "selection", v.selection);
    Json::put(j, "action", v.action);
    Json::putOpt(j, "neverTouch", v.neverTouch);
    Json::putOpt(j, "excludePaths", v.excludePaths);
    Json::putOpt(j, "requiresNoOtherOwners", v.requiresNoOtherOwners);
    return j;
}

void fromJson(const Json::Value& j, SpecialUninstallPathRule& v) {
    Json::req(j, "path", v.path);
    Json::req(j, "role", v.role);
    Json::req(j, "selection", v.selection);
    Json::req(j, "action", v.action);
    // The three optional members correspond to the putOpt calls above; a new one needs a line in
    // both functions.
    Json::opt(j, "neverTouch", v.neverTouch);
    Json::opt(j, "excludePaths", v.excludePaths);
    Json::opt(j, "requiresNoOtherOwners", v.requiresNoOtherOwners);
}

Json::Value toJson(const SpecialUninstallRule& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", v.id);
    Json::put(j, "bundleIDs", v.bundleIDs);
    Json::putOpt(j, "bundleIDPrefixes", v.bundleIDPrefixes);
    Json::put(j, "appNames", v.appNames);
    Json::putOpt(j, "reviewPaths", v.reviewPaths);
    Json::putOpt(j, "paths", v.paths);
    Json::putOpt(j, "ownerBundlePrefixes", v.ownerBundlePrefixes);
    return j;
}

void fromJson(const Json::Value& j, SpecialUninstallRule& v) {
    Json::req(j, "id", v.id);
    Json::req(j, "bundleIDs", v.bundleIDs);
    Json::opt(j, "bundleIDPrefixes", v.bundleIDPrefixes);
    Json::req(j, "appNames", v.appNames);
    Json::opt(j, "reviewPaths", v.reviewPaths);
    Json::opt(j, "paths", v.paths);
    Json::opt(j, "ownerBundlePrefixes", v.ownerBundlePrefixes);
}

}  // namespace tessary
