#pragma once

#include <string_view>

#include "Command.h"

namespace tessary::cli {

// "media fingerprint" and "media dupscan": the duplicate-video engines.
bool isDuplicateVideoVerb(std::string_view verb);
int runDuplicateVideoVerb(const Args& args);

}  // namespace tessary::cli
