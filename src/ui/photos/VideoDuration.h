#pragma once

#include <string>

namespace tessary {

// A video's length as the Photos, slimming and folder screens show it: whole
// seconds, "m:ss" under an hour, else "h:mm:ss" with uncapped hours; ASCII
// digits in every language. Negative and non-finite lengths read 0:00.
std::string formatVideoDuration(double seconds);

}  // namespace tessary
