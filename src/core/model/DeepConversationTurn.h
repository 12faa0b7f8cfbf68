#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/DeepFollowUpReply.h"
#include "core/model/InsightsWire.h"
#include "core/model/ScanItem.h"
#include "core/support/JsonFwd.h"
#include "core/support/Uuid.h"

namespace tessary {

// One question about the analysed folders and its answer. A new turn has the
// question and the focused item ids; the application state fills in the rest
// as the inspection and the request proceed.
//
// JSON: the field names as keys; "reply", "inspectedTotalBytes" and
// "requestContext" optional, the rest required. Unlike a ScanItem, a turn
// keeps its id across a write and a read (its inspected items do not).
struct DeepConversationTurn {
    Uuid id = Uuid::random();
    std::string question{};
    std::vector<Uuid> focusIDs{};  // ids of the ScanItems the question is about
    std::optional<DeepFollowUpReply> reply{};
    bool failed = false;
    std::int64_t inspectedCount = 0;
    std::vector<ScanItem> inspectedItems{};
    std::optional<std::int64_t> inspectedTotalBytes{};
    bool inspectionComplete = true;
    std::optional<InsightsService::FollowUpContext> requestContext{};

    bool operator==(const DeepConversationTurn&) const = default;
};

Json::Value toJson(const DeepConversationTurn& t);
void fromJson(const Json::Value& j, DeepConversationTurn& t);

}  // namespace tessary
