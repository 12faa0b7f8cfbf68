#pragma once

#include <array>
#include <span>

#include "core/model/ModelEnum.h"

namespace tessary {

// Which kind of disk scan produced the current results.
enum class CleanMode { quick, deep };

inline constexpr std::array<Json::EnumName<CleanMode>, 2> kCleanModeNames{{
    {CleanMode::quick, "quick"},
    {CleanMode::deep, "deep"},
}};
constexpr std::span<const Json::EnumName<CleanMode>> enumNames(CleanMode) { return kCleanModeNames; }

}  // namespace tessary
