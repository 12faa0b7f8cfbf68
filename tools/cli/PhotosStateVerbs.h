#pragma once

#include <string_view>

#include "Command.h"

namespace tessary::cli {

// "photos plan" and "photos clean": the Photos tool's state run without
// screens, from the library scan to the executed plan.
bool isPhotosStateVerb(std::string_view verb);
int runPhotosStateVerb(const Args& args);

}  // namespace tessary::cli
