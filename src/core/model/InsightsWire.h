#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/DeepFollowUpAction.h"
#include "core/support/JsonFwd.h"

namespace tessary {

// The AI service's wire records that outlive a request: they are stored in
// the AI report with the conversation turns, so they live with the model;
// the service client uses the same records for its request and reply
// bodies. Keys are the field names; absent optionals are not written.
namespace InsightsService {

// The service's judgement of one folder. "id" and "identity" required.
// `verdict` is carried as text: values other than the verdict kinds' raw
// values are kept as they came.
struct ItemVerdict {
    std::string id{};
    std::string identity{};
    std::optional<std::string> regenerable{};
    std::optional<std::string> cost{};
    std::optional<std::string> verdict{};
    std::optional<std::string> question{};

    bool operator==(const ItemVerdict&) const = default;
};

// One subfolder of a described folder. All keys required.
struct TreePayload {
    std::string path{};  // relative to the described folder
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;

    bool operator==(const TreePayload&) const = default;
};

// The description of one folder sent to the service. All keys required.
struct ItemPayload {
    std::string id{};    // the item's UUID text
    std::string path{};  // home folder written as "~"
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;
    std::string hint{};
    std::map<std::string, std::int64_t> extensions{};  // ".ext" -> count
    std::vector<std::string> topChildren{};
    std::vector<std::string> markers{};
    std::string namingPattern{};
    std::vector<TreePayload> tree{};

    bool operator==(const ItemPayload&) const = default;
};

// The body of a follow-up request; stored with the turn it was sent for so
// that a failed question can be sent again.
struct FollowUpContext {
    struct Candidate {
        ItemPayload evidence{};
        std::optional<ItemVerdict> assessment{};
        std::optional<std::string> parentID{};
        bool selectable = false;
        bool selected = false;

        bool operator==(const Candidate&) const = default;
    };

    // One earlier answered question. All keys required.
    struct Turn {
        std::string question{};
        std::string answer{};
        std::vector<std::string> focusIDs{};
        std::vector<DeepFollowUpAction> actions{};

        bool operator==(const Turn&) const = default;
    };

    std::string question{};
    std::string summary{};
    std::vector<Candidate> items{};
    std::vector<std::string> focusIDs{};
    std::vector<Turn> history{};
    std::string lang{};
    std::optional<bool> inspectionComplete{};

    bool operator==(const FollowUpContext&) const = default;
};

Json::Value toJson(const ItemVerdict& v);
void fromJson(const Json::Value& j, ItemVerdict& v);
Json::Value toJson(const TreePayload& t);
void fromJson(const Json::Value& j, TreePayload& t);
Json::Value toJson(const ItemPayload& p);
void fromJson(const Json::Value& j, ItemPayload& p);
Json::Value toJson(const FollowUpContext::Candidate& c);
void fromJson(const Json::Value& j, FollowUpContext::Candidate& c);
Json::Value toJson(const FollowUpContext::Turn& t);
void fromJson(const Json::Value& j, FollowUpContext::Turn& t);
Json::Value toJson(const FollowUpContext& c);
void fromJson(const Json::Value& j, FollowUpContext& c);

}  // namespace InsightsService
}  // namespace tessary
