/*
 * Converts a follow-up answer, with its proposed actions and optional findings, to and from JSON.
 */
#include "core/model/DeepFollowUpReply.h"

#include "core/support/Json.h"

namespace tessary {

Json::Value toJson(const DeepFollowUpReply& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "answer", r.answer);
    Json::put(j, "actions", r.actions);
    Json::put(j, "model", r.model);
    // Absent findings and an empty list are different values of the optional, so test for presence
    // before using the list.
    Json::putOpt(j, "findings", r.findings);
    return j;
}

void fromJson(const Json::Value& j, DeepFollowUpReply& r) {
    Json::req(j, "answer", r.answer);
    Json::req(j, "actions", r.actions);
    Json::req(j, "model", r.model);
    Json::opt(j, "findings", r.findings);
}

}  // namespace tessary
