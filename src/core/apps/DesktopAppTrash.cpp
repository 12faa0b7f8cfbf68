#include "core/apps/DesktopAppTrash.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>

#include "core/apps/DesktopAppFiles.h"
#include "platform/Trash.h"

namespace tessary::DesktopAppTrash {

namespace {

// Whether the item's path, as the Trash records it, still leads to the
// folder held for it: a swap of a folder on the way leaves it in place
// rather than recorded as coming from somewhere else.
bool leadsTo(const Path& path, int heldFd) {
    struct stat viaPath {};
    struct stat held {};
    return ::stat(path.parent_path().c_str(), &viaPath) == 0 && ::fstat(heldFd, &held) == 0 &&
           viaPath.st_dev == held.st_dev && viaPath.st_ino == held.st_ino;
}

}  // namespace

Outcome move(const Path& path, const Path& anchor, const FileIdentity& expected, const HandOver& handOver,
             const std::function<void()>& atHandOver) {
    using K = Outcome::Kind;
    const auto located = DesktopAppFiles::locate(path, {{anchor, anchor}});
    if (!located || located->identity() != expected) return {K::changed, 0};
    if (atHandOver) atHandOver();
    if (!leadsTo(located->path, located->folder.get())) return {K::changed, 0};
    // Measured on the entry as it goes; another name keeps the bytes.
    const struct stat& st = located->status;
    const std::int64_t freed = S_ISREG(st.st_mode) && st.st_nlink == 1 ? located->bytes() : 0;
    const auto device = static_cast<dev_t>(expected.device);
    const auto inode = static_cast<ino_t>(expected.inode);
    auto moved = handOver ? handOver(located->folder.get(), located->name, device, inode, located->path)
                          : Trash::moveToTrashAt(located->folder.get(), located->name, device, inode, located->path);
    if (moved) return {K::trashed, freed};
    return {moved.error().code == ESTALE ? K::changed : K::failed, 0};
}

std::optional<FileIdentity> identityFromText(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    FileIdentity out;
    const auto number = [](std::string_view part, std::uint64_t& value) {
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        return ec == std::errc() && end == part.data() + part.size() && !part.empty();
    };
    if (!number(text.substr(0, colon), out.device) || !number(text.substr(colon + 1), out.inode)) return std::nullopt;
    return out;
}

}  // namespace tessary::DesktopAppTrash
