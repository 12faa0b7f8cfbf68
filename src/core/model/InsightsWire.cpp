/*
 * Converts the records exchanged with the AI service to and from JSON. They nest: a
 * FollowUpContext holds candidates and earlier turns, a candidate holds an ItemPayload and perhaps
 * an ItemVerdict, and a payload holds its tree of subfolders. Each level writes its own keys and
 * leaves the inner records to their converters. The same text form serves requests and stored
 * reports, so changing a key affects both.
 */
#include "core/model/InsightsWire.h"

#include "core/support/Json.h"

namespace tessary::InsightsService {

Json::Value toJson(const ItemVerdict& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", v.id);
    Json::put(j, "identity", v.identity);
    Json::putOpt(j, "regenerable", v.regenerable);
    Json::putOpt(j, "cost", v.cost);
    Json::putOpt(j, "verdict", v.verdict);
    Json::putOpt(j, "question", v.question);
    return j;
}

// Only the id and identity must be present, so code using a verdict has to handle each of the
// other four being absent.
void fromJson(const Json::Value& j, ItemVerdict& v) {
    Json::req(j, "id", v.id);
    Json::req(j, "identity", v.identity);
    Json::opt(j, "regenerable", v.regenerable);
    Json::opt(j, "cost", v.cost);
    // Read as text rather than as DeepVerdictKind, so an unfamiliar value does not make the record
    // unreadable; mapping it to a kind is left to the user of the record.
    Json::opt(j, "verdict", v.verdict);
    Json::opt(j, "question", v.question);
}

Json::Value toJson(const TreePayload& t) {
    Json::Value j = Json::Value::object();
    Json::put(j, "path", t.path);
    Json::put(j, "sizeBytes", t.sizeBytes);
    Json::put(j, "fileCount", t.fileCount);
    return j;
}

void fromJson(const Json::Value& j, TreePayload& t) {
    Json::req(j, "path", t.path);
    Json::req(j, "sizeBytes", t.sizeBytes);
    Json::req(j, "fileCount", t.fileCount);
}

// All ten keys are written even when a list is empty or a count is zero, because fromJson requires
// each of them.
Json::Value toJson(const ItemPayload& p) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", p.id);
    Json::put(j, "path", p.path);
    Json::put(j, "sizeBytes", p.sizeBytes);
    Json::put(j, "fileCount", p.fileCount);
    Json::put(j, "hint", p.hint);
    Json::put(j, "extensions", p.extensions);
    Json::put(j, "topChildren", p.topChildren);
    Json::put(j, "markers", p.markers);
    Json::put(j, "namingPattern", p.namingPattern);
    Json::put(j, "tree", p.tree);
    return j;
}

void fromJson(const Json::Value& j, ItemPayload& p) {
    Json::req(j, "id", p.id);
    Json::req(j, "path", p.path);
    Json::req(j, "sizeBytes", p.sizeBytes);
    Json::req(j, "fileCount", p.fileCount);
    Json::req(j, "hint", p.hint);
    Json::req(j, "extensions", p.extensions);
    Json::req(j, "topChildren", p.topChildren);
    Json::req(j, "markers", p.markers);
    Json::req(j, "namingPattern", p.namingPattern);
    Json::req(j, "tree", p.tree);
}

// `selectable` and `selected` are written independently; nothing here checks that a selected
// candidate is also selectable.
Json::Value toJson(const FollowUpContext::Candidate& c) {
    Json::Value j = Json::Value::object();
    Json::put(j, "evidence", c.evidence);
    Json::putOpt(j, "assessment", c.assessment);
    Json::putOpt(j, "parentID", c.parentID);
    Json::put(j, "selectable", c.selectable);
    Json::put(j, "selected", c.selected);
    return j;
}

void fromJson(const Json::Value& j, FollowUpContext::Candidate& c) {
    Json::req(j, "evidence", c.evidence);
    // An absent assessment is accepted, but one that is present must have the keys that
    // ItemVerdict requires.
    Json::opt(j, "assessment", c.assessment);
    Json::opt(j, "parentID", c.parentID);
    Json::req(j, "selectable", c.selectable);
    Json::req(j, "selected", c.selected);
}

// This is the short form of an earlier question: it carries the answer text, the focus ids as text
// and the actions, without the inspection fields of a DeepConversationTurn.
Json::Value toJson(const FollowUpContext::Turn& t) {
    Json::Value j = Json::Value::object();
    Json::put(j, "question", t.question);
    Json::put(j, "answer", t.answer);
    Json::put(j, "focusIDs", t.focusIDs);
    Json::put(j, "actions", t.actions);
    return j;
}

void fromJson(const Json::Value& j, FollowUpContext::Turn& t) {
    Json::req(j, "question", t.question);
    Json::req(j, "answer", t.answer);
    Json::req(j, "focusIDs", t.focusIDs);
    Json::req(j, "actions", t.actions);
}

// `items` and `history` are written in the order of their vectors, so whoever fills the context
// decides the order of candidates and turns.
Json::Value toJson(const FollowUpContext& c) {
    Json::Value j = Json::Value::object();
    Json::put(j, "question", c.question);
    Json::put(j, "summary", c.summary);
    Json::put(j, "items", c.items);
    Json::put(j, "focusIDs", c.focusIDs);
    Json::put(j, "history", c.history);
    Json::put(j, "lang", c.lang);
    // The optional has three states: absent, true and false. Test for presence first, since a
    // present false is still written and differs from no statement at all.
    Json::putOpt(j, "inspectionComplete", c.inspectionComplete);
    return j;
}

// The keys and their required or optional status must stay in step with toJson, because a turn's
// stored requestContext is read back through here before its question can be sent again.
void fromJson(const Json::Value& j, FollowUpContext& c) {
    Json::req(j, "question", c.question);
    Json::req(j, "summary", c.summary);
    Json::req(j, "items", c.items);
    Json::req(j, "focusIDs", c.focusIDs);
    Json::req(j, "history", c.history);
    Json::req(j, "lang", c.lang);
    Json::opt(j, "inspectionComplete", c.inspectionComplete);
}

}  // namespace tessary::InsightsService
