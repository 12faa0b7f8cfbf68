/*
 * Tries the Trash once and reports a permission denial apart from other failures, while the
 * protected-folder test only compares text.
 */
#include "core/clean/TrashMover.h"

#include <cerrno>
#include <string>

#include "platform/Trash.h"

namespace tessary::TrashMover {

Outcome trashInUserSpace(const std::filesystem::path& path) {
    auto r = Trash::moveToTrash(path);
    if (r) return Outcome{true, false};
    return Outcome{false, isPermissionDenied(r.error())};
}

bool isPermissionDenied(const Error& error) { return error.code == EACCES || error.code == EPERM; }

bool isTCCProtected(std::string_view path, std::string_view home) {
    const std::string base(home);
    // The closing slash keeps the folder itself and siblings such as "Containers2" from matching.
    return path.starts_with(base + "/Library/Containers/") || path.starts_with(base + "/Library/Group Containers/");
}

}  // namespace tessary::TrashMover
