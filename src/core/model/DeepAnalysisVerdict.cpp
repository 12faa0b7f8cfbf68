/*
 * Writes a verdict as a JSON object with one key per field, reads it back from the same keys, and
 * gets its hash from the shared JSON helper.
 */
#include "core/model/DeepAnalysisVerdict.h"

#include "core/support/Json.h"

namespace tessary {

Json::Value toJson(const DeepAnalysisVerdict& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "identity", v.identity);
    Json::put(j, "regenerable", v.regenerable);
    Json::put(j, "cost", v.cost);
    Json::put(j, "question", v.question);
    Json::put(j, "kind", v.kind);
    return j;
}

// Each key must match the one toJson writes, and `kind` is required too, so the struct's default
// of confirm does not stand in for a missing key.
void fromJson(const Json::Value& j, DeepAnalysisVerdict& v) {
    Json::req(j, "identity", v.identity);
    Json::req(j, "regenerable", v.regenerable);
    Json::req(j, "cost", v.cost);
    Json::req(j, "question", v.question);
    Json::req(j, "kind", v.kind);
}

}  // namespace tessary

std::size_t std::hash<tessary::DeepAnalysisVerdict>::operator()(const tessary::DeepAnalysisVerdict& v) const {
    return tessary::Json::hashOf(v);
}
