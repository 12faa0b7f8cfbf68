#pragma once

#include <cstdint>
#include <string_view>

#include "core/model/ThemeColor.h"

namespace tessary {

// The four-way outcome shown on every done screen and history row.
enum class CleanupOutcomeState { success, partial, failed, empty };

// partial/success when something was processed (by whether anything
// failed), otherwise failed/empty.
CleanupOutcomeState cleanupOutcomeState(std::int64_t processed, std::int64_t failed);

std::string_view titleKey(CleanupOutcomeState s);
std::string_view icon(CleanupOutcomeState s);  // system symbol name
ThemeColor color(CleanupOutcomeState s);

}  // namespace tessary
