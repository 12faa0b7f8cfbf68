#pragma once

#include <string>

#include "platform/Error.h"

namespace tessary {

// The texts the video tools (repair, crop) show for a file-system failure
// while they write a copy: the common causes in the user's words, anything
// else with the system's own description. Stateless; any thread.
namespace VideoFileErrors {

[[nodiscard]] std::string message(const Error& error);

}  // namespace VideoFileErrors
}  // namespace tessary
