#pragma once

#include <string>

#include "platform/Error.h"

namespace tessary::FolderCleaner {

// The text a user reads for a failed file-system step of a cleanup: its own
// words for a full volume, a missing permission, a read-only volume, a file
// that is gone, a move across volumes, a name too long for the volume and a
// file that is no longer the one the scan saw; a general text for the rest. Raw
// system messages never reach the user.
[[nodiscard]] std::string fileErrorText(const Error& error);

}  // namespace tessary::FolderCleaner
