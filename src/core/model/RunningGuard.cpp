/*
 * Converts a guard to and from JSON and hashes it through Json.
 */
#include "core/model/RunningGuard.h"

#include "core/support/Json.h"

namespace tessary {

Json::Value toJson(const RunningGuard& g) {
    Json::Value j = Json::Value::object();
    // An absent list and a present but empty one compare unequal; only the present one gets a key.
    Json::putOpt(j, "apps", g.apps);
    Json::putOpt(j, "processes", g.processes);
    return j;
}

void fromJson(const Json::Value& j, RunningGuard& g) {
    Json::opt(j, "apps", g.apps);
    Json::opt(j, "processes", g.processes);
}

}  // namespace tessary

std::size_t std::hash<tessary::RunningGuard>::operator()(const tessary::RunningGuard& v) const {
    return tessary::Json::hashOf(v);
}
