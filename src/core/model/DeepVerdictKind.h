/*
 * Defines the three verdicts on a folder, the raw texts they are exchanged as, and the
 * localization key of each one's title.
 */
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/model/ModelEnum.h"

namespace tessary {

// The AI verdict on one folder. Raw values as on the wire.
enum class DeepVerdictKind { cleanable, confirm, notRecommended };

inline constexpr std::array<Json::EnumName<DeepVerdictKind>, 3> kDeepVerdictKindNames{{
    {DeepVerdictKind::cleanable, "cleanable"},
    {DeepVerdictKind::confirm, "confirm"},
    {DeepVerdictKind::notRecommended, "not_recommended"},
}};
// The argument's value is ignored; its type alone selects this table among the enumNames
// overloads.
constexpr std::span<const Json::EnumName<DeepVerdictKind>> enumNames(DeepVerdictKind) { return kDeepVerdictKindNames; }

// The keys are spelled out because they differ from the raw values: notRecommended is
// "not_recommended" in JSON but ends in "notRecommended" here.
constexpr std::string_view titleKey(DeepVerdictKind k) {
    switch (k) {
        case DeepVerdictKind::cleanable:
            return "deep.verdict.cleanable";
        case DeepVerdictKind::confirm:
            return "deep.verdict.confirm";
        case DeepVerdictKind::notRecommended:
            return "deep.verdict.notRecommended";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "deep.verdict.confirm";
}

}  // namespace tessary
