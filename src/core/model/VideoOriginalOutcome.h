#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/model/ModelEnum.h"

namespace tessary {

// What happened to an original video after the user decided on it, once a
// processed copy of it existed. Raw value = case name.
enum class VideoOriginalOutcome { kept, trashed, failed };

inline constexpr std::array<Json::EnumName<VideoOriginalOutcome>, 3> kVideoOriginalOutcomeNames{{
    {VideoOriginalOutcome::kept, "kept"},
    {VideoOriginalOutcome::trashed, "trashed"},
    {VideoOriginalOutcome::failed, "failed"},
}};
constexpr std::span<const Json::EnumName<VideoOriginalOutcome>> enumNames(VideoOriginalOutcome) {
    return kVideoOriginalOutcomeNames;
}

}  // namespace tessary
