#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/DeepFollowUpAction.h"
#include "core/model/InsightsWire.h"
#include "core/support/JsonFwd.h"

namespace tessary {

// The AI service's answer to a follow-up question; the reply body is read
// directly in this form. "answer", "actions", "model" required; "findings"
// optional (null reads as absent).
struct DeepFollowUpReply {
    std::string answer{};
    std::vector<DeepFollowUpAction> actions{};
    std::string model{};  // the model that answered
    std::optional<std::vector<InsightsService::ItemVerdict>> findings{};

    bool operator==(const DeepFollowUpReply&) const = default;
};

Json::Value toJson(const DeepFollowUpReply& r);
void fromJson(const Json::Value& j, DeepFollowUpReply& r);

}  // namespace tessary
