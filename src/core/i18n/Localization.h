#pragma once

#include <string>
#include <string_view>

namespace tessary {

// The text of a localization key in the language in force.
std::string L(std::string_view key);

}  // namespace tessary
