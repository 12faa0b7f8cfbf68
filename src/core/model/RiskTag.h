#pragma once

#include <string>
#include <string_view>

#include "core/model/ThemeColor.h"

namespace tessary {

// How risky cleaning a kind of finding is. Not persisted.
enum class RiskTag { safe, caution, high };

std::string_view labelKey(RiskTag t);
std::string label(RiskTag t);  // the text of labelKey
ThemeColor color(RiskTag t);
ThemeColor background(RiskTag t);

}  // namespace tessary
