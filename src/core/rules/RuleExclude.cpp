/*
 * Converts an exclusion test to and from a JSON object under the same four keys, all of them
 * required on reading.
 */
#include "core/rules/RuleExclude.h"

namespace tessary {

Json::Value toJson(const RuleExclude& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", v.id);
    Json::put(j, "column", v.column);
    Json::put(j, "relation", v.relation);
    Json::put(j, "value", v.value);
    return j;
}

void fromJson(const Json::Value& j, RuleExclude& v) {
    Json::req(j, "id", v.id);
    Json::req(j, "column", v.column);
    Json::req(j, "relation", v.relation);
    Json::req(j, "value", v.value);
}

}  // namespace tessary
