/*
 * Checks paths against the two container folders by text first and on disk second, so a path
 * elsewhere is refused without a look at the disk.
 */
#include "core/apps/AppContainerContents.h"

#include <sys/stat.h>

namespace tessary::AppContainerContents {
namespace fs = std::filesystem;
namespace {

// Lexically normal, without a trailing separator.
fs::path standardized(const fs::path& p) {
    fs::path n = p.lexically_normal();
    // Normalizing keeps a trailing slash, and with one the parent of "/a/b/" would be "/a/b". The
    // loop stops at one character so that "/" survives.
    std::string s = n.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

bool isRealDirectory(const fs::path& path) {
    // lstat looks at the entry itself, so a link to a folder is not taken for one.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isContainerRoot(const fs::path& path, const fs::path& home) {
    const fs::path url = standardized(path);
    const fs::path parent = url.parent_path();
    const fs::path base = standardized(home);
    if (parent != standardized(base / "Library/Containers") &&
        parent != standardized(base / "Library/Group Containers")) {
        return false;
    }
    if (!isRealDirectory(url)) return false;
    std::error_code ec1, ec2;
    const fs::path resolved = fs::canonical(url, ec1);
    const fs::path resolvedParent = fs::canonical(parent, ec2);
    if (ec1 || ec2) return false;
    // Links above the container are fine because both sides resolve them alike; only the last
    // component must keep its place and name.
    return resolved == resolvedParent / url.filename();
}

}  // namespace tessary::AppContainerContents
