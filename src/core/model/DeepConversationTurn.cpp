/*
 * Converts one conversation turn to and from JSON, for keeping it with its answer and the request
 * it was sent with. The nested reply, inspected items and request context are handed to the JSON
 * helpers whole, so their own converters decide their form. Both functions must agree on which
 * keys are optional.
 */
#include "core/model/DeepConversationTurn.h"

#include "core/support/Json.h"

namespace tessary {

Json::Value toJson(const DeepConversationTurn& t) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", t.id);
    Json::put(j, "question", t.question);
    Json::put(j, "focusIDs", t.focusIDs);
    Json::putOpt(j, "reply", t.reply);
    Json::put(j, "failed", t.failed);
    Json::put(j, "inspectedCount", t.inspectedCount);
    Json::put(j, "inspectedItems", t.inspectedItems);
    Json::putOpt(j, "inspectedTotalBytes", t.inspectedTotalBytes);
    Json::put(j, "inspectionComplete", t.inspectionComplete);
    Json::putOpt(j, "requestContext", t.requestContext);
    return j;
}

void fromJson(const Json::Value& j, DeepConversationTurn& t) {
    // Replaces the random id that a default-constructed turn starts with, which is how a turn
    // keeps its identity across a write and a read.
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
