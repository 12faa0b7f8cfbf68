/*
 * Converts container rules to and from JSON objects under the same five keys.
 */
#include "core/rules/AppContainerRule.h"

namespace tessary {

Json::Value toJson(const AppContainerRule& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", v.id);
    Json::put(j, "bundleIDs", v.bundleIDs);
    Json::put(j, "appNames", v.appNames);
    Json::put(j, "containerIDs", v.containerIDs);
    Json::put(j, "readOnly", v.readOnly);
    return j;
}

void fromJson(const Json::Value& j, AppContainerRule& v) {
    Json::req(j, "id", v.id);
    Json::req(j, "bundleIDs", v.bundleIDs);
    Json::req(j, "appNames", v.appNames);
    Json::req(j, "containerIDs", v.containerIDs);
    // The one key a rule may leave out; the other four are read as required.
    Json::optOr(j, "readOnly", v.readOnly);
}

}  // namespace tessary
