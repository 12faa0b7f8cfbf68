#pragma once

#include <expected>
#include <filesystem>

#include "platform/UniqueFd.h"

namespace tessary {

// Opens folders below an open root folder the way a deletion must reach
// them: every component of the way is a real folder on the root's own mount.
// A symbolic link on the way, a mount (a bind mount of the same device
// included) or a way out of the root ends the walk instead of being
// followed. Stateless; any thread.
namespace BeneathRoot {

enum class Method {
    automatic,      // the kernel's own resolution (openat2) where it exists, else componentWalk
    componentWalk,  // one openat with O_NOFOLLOW per component, each checked against the root's mount
};

// Opens `relative` (a relative path of plain components, no "." or "..";
// empty names the root itself) below `rootFd` as an O_PATH descriptor of the
// folder. Fails with ELOOP when a component is a symbolic link, EXDEV when
// one is another mount or the path would leave the root, EINVAL for an
// absolute or dotted path, otherwise with the errno of the file system
// (ENOENT, ENOTDIR, EACCES...).
[[nodiscard]] std::expected<UniqueFd, int> openFolder(int rootFd, const std::filesystem::path& relative,
                                                      Method method = Method::automatic);

}  // namespace BeneathRoot
}  // namespace tessary
