#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Error.h"

namespace tessary {

// Sending items to the user's Trash instead of deleting them, for the
// uninstaller and the failure rows of a cleanup. Stateless; any thread.
namespace TrashMover {

struct Outcome {
    bool moved = false;           // the item is in the Trash now
    bool needsPrivilege = false;  // the move was refused for lack of permission

    bool operator==(const Outcome&) const = default;
};

// Moves the entry into the Trash in the user's own rights. A failure is
// never turned into a deletion.
[[nodiscard]] Outcome trashInUserSpace(const std::filesystem::path& path);

// True for a refusal for lack of permission (EACCES or EPERM).
[[nodiscard]] bool isPermissionDenied(const Error& error);

// True when the path text lies inside the home folder's "Library/Containers/"
// or "Library/Group Containers/" (a plain prefix test; `home` is given
// without a trailing "/").
[[nodiscard]] bool isTCCProtected(std::string_view path, std::string_view home);

}  // namespace TrashMover
}  // namespace tessary
