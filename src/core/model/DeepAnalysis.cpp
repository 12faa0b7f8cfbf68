/*
 * Converts the deep analysis types to and from JSON: verdicts, proposed follow-up actions, replies
 * and conversation turns. Each pair of functions has to use the same keys and agree on which are
 * optional. A reply carries its actions, and a turn may carry a reply, so a change to an inner
 * type's JSON also shows in the outer ones. The identity of an action is computed from its fields.
 */
#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/DeepConversationTurn.h"
#include "core/model/DeepFollowUpAction.h"
#include "core/model/DeepFollowUpReply.h"

namespace tessary {

// All five fields are required on reading, so a verdict lacking one is not a complete one.
Json::Value toJson(const DeepAnalysisVerdict& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "identity", v.identity);
    Json::put(j, "regenerable", v.regenerable);
    Json::put(j, "cost", v.cost);
    Json::put(j, "question", v.question);
    Json::put(j, "kind", v.kind);
    return j;
}

void fromJson(const Json::Value& j, DeepAnalysisVerdict& v) {
    Json::req(j, "identity", v.identity);
    Json::req(j, "regenerable", v.regenerable);
    Json::req(j, "cost", v.cost);
    Json::req(j, "question", v.question);
    Json::req(j, "kind", v.kind);
}

// Built from content, so equal actions share an id and any edit to the title or detail changes it.
// For IDs "a" and "b", title "T" and detail "D" it is the kind's raw text followed by "a,bTD". The
// order of the IDs counts: "b,a" is another identity.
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

// The id is not written, as these four fields are all it is computed from; itemIDs must keep their
// order for it to come out the same.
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

Json::Value toJson(const DeepFollowUpReply& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "answer", r.answer);
    Json::put(j, "actions", r.actions);
    Json::put(j, "model", r.model);
    // Optional on both sides, so a reply without findings stays distinct from one with an empty
    // value.
    Json::putOpt(j, "findings", r.findings);
    return j;
}

void fromJson(const Json::Value& j, DeepFollowUpReply& r) {
    Json::req(j, "answer", r.answer);
    Json::req(j, "actions", r.actions);
    Json::req(j, "model", r.model);
    Json::opt(j, "findings", r.findings);
}

Json::Value toJson(const DeepConversationTurn& t) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", t.id);
    Json::put(j, "question", t.question);
    Json::put(j, "focusIDs", t.focusIDs);
    // A turn can exist without a reply, whereas the failed flag below is written even when false,
    // because reading requires it.
    Json::putOpt(j, "reply", t.reply);
    Json::put(j, "failed", t.failed);
    Json::put(j, "inspectedCount", t.inspectedCount);
    Json::put(j, "inspectedItems", t.inspectedItems);
    // Kept optional so that an absent total is not confused with a total of 0 bytes.
    Json::putOpt(j, "inspectedTotalBytes", t.inspectedTotalBytes);
    Json::put(j, "inspectionComplete", t.inspectionComplete);
    Json::putOpt(j, "requestContext", t.requestContext);
    return j;
}

void fromJson(const Json::Value& j, DeepConversationTurn& t) {
    Json::req(j, "id", t.id);
    Json::req(j, "question", t.question);
    Json::req(j, "focusIDs", t.focusIDs);
    Json::opt(j, "reply", t.reply);
    Json::req(j, "failed", t.failed);
    Json::req(j, "inspectedCount", t.inspectedCount);
    Json::req(j, "inspectedItems", t.inspectedItems);
    Json::opt(j, "inspectedTotalBytes", t.inspectedTotalBytes);
    Json::req(j, "inspectionComplete", t.inspectionComplete);
    Json::opt(j, "requestContext", t.requestContext);
}

}  // namespace tessary
