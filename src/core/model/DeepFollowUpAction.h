#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/model/ModelEnum.h"
#include "core/support/JsonFwd.h"

namespace tessary {

// One action proposed by a follow-up answer: offer the targets for the
// cleanup plan, ask a new question about them, or show them in the file
// manager. Exchanged with the AI service; every key is required.
struct DeepFollowUpAction {
    enum class Kind { reviewCleanup, analyze, reveal };

    Kind kind = Kind::reveal;
    std::string title{};
    std::string detail{};
    std::vector<std::string> itemIDs{};  // item UUID texts, as the service received them

    // Raw kind, the ids joined with ",", title and detail, concatenated.
    std::string id() const;

    bool operator==(const DeepFollowUpAction&) const = default;
};

inline constexpr std::array<Json::EnumName<DeepFollowUpAction::Kind>, 3> kDeepFollowUpActionKindNames{{
    {DeepFollowUpAction::Kind::reviewCleanup, "review_cleanup"},
    {DeepFollowUpAction::Kind::analyze, "analyze"},
    {DeepFollowUpAction::Kind::reveal, "reveal"},
}};
constexpr std::span<const Json::EnumName<DeepFollowUpAction::Kind>> enumNames(DeepFollowUpAction::Kind) {
    return kDeepFollowUpActionKindNames;
}

Json::Value toJson(const DeepFollowUpAction& a);
void fromJson(const Json::Value& j, DeepFollowUpAction& a);

}  // namespace tessary

template <>
struct std::hash<tessary::DeepFollowUpAction> {
    std::size_t operator()(const tessary::DeepFollowUpAction& v) const;
};
