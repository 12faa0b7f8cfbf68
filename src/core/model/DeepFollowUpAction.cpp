/*
 * Builds a text id for a proposed action from its contents, and converts the action to and from
 * JSON with four required keys.
 */
#include "core/model/DeepFollowUpAction.h"

#include "core/support/Json.h"

namespace tessary {

// The id is derived, not stored, so it changes when any field changes. Kind analyze with ids "A"
// and "B", title "T" and detail "D" gives "analyzeA,BTD".
std::string DeepFollowUpAction::id() const {
    std::string s(rawValue(kind));
    for (std::size_t i = 0; i < itemIDs.size(); ++i) {
        if (i > 0) s += ',';
        s += itemIDs[i];
    }
    s += title;
    s += detail;
    return s;
}

Json::Value toJson(const DeepFollowUpAction& a) {
    Json::Value j = Json::Value::object();
    Json::put(j, "kind", a.kind);
    Json::put(j, "title", a.title);
    Json::put(j, "detail", a.detail);
    Json::put(j, "itemIDs", a.itemIDs);
    return j;
}

void fromJson(const Json::Value& j, DeepFollowUpAction& a) {
    Json::req(j, "kind", a.kind);
    Json::req(j, "title", a.title);
    Json::req(j, "detail", a.detail);
    Json::req(j, "itemIDs", a.itemIDs);
}

}  // namespace tessary

std::size_t std::hash<tessary::DeepFollowUpAction>::operator()(const tessary::DeepFollowUpAction& v) const {
    return tessary::Json::hashOf(v);
}
