#pragma once

#include <string>
#include <string_view>

namespace tessary {

// A fraction as a whole percentage in the language's own form ("42%",
// "42 %", "%42"); 0.42 reads 42. Not clamped: 1.3 reads 130 and -0.2 reads
// minus 20; a value that is not a number reads 0. Safe on any thread.
std::string formatPercent(double fraction);
std::string formatPercent(double fraction, std::string_view languageCode);

}  // namespace tessary
