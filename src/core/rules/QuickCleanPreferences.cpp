/*
 * Converts the preferences to and from JSON, passing the id set through a vector each way.
 */
#include "core/rules/QuickCleanPreferences.h"

#include <vector>

namespace tessary {

Json::Value toJson(const QuickCleanPreferences& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "version", v.version);
    Json::put(j, "hasSavedSelection", v.hasSavedSelection);
    // The set iterates in sorted order, so equal choices are written identically.
    Json::put(j, "enabledRuleIDs", std::vector<std::string>(v.enabledRuleIDs.begin(), v.enabledRuleIDs.end()));
    Json::put(j, "updatedAt", v.updatedAt);
    return j;
}

void fromJson(const Json::Value& j, QuickCleanPreferences& v) {
    std::vector<std::string> ids;
    Json::req(j, "version", v.version);
    Json::req(j, "hasSavedSelection", v.hasSavedSelection);
    Json::req(j, "enabledRuleIDs", ids);
    Json::req(j, "updatedAt", v.updatedAt);
    // Repeated ids in the file collapse here, and their order is lost.
    v.enabledRuleIDs = std::set<std::string>(ids.begin(), ids.end());
}

}  // namespace tessary
