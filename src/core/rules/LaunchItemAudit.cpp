/*
 * Judges a launch property list by following it to the program it names and asking whether that
 * program exists. verdict() first checks the list's own link, then parses the list, picks the
 * program path and tests it. Before it reports a missing path as broken, isOnUnmountedVolume() has
 * to rule out a volume that is merely not mounted. File-system questions go through the FileAccess
 * passed in, so underRoot() can redirect some of them.
 */
#include "core/rules/LaunchItemAudit.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/PlistGuard.h"

namespace tessary::LaunchItemAudit {
namespace {

// Launch property lists are small; anything larger is not one.
constexpr std::size_t kMaxPlistBytes = 16 * 1024 * 1024;

// readlink cuts a long destination off without an error, so only a result shorter than the buffer
// is known to be whole. A destination of exactly 4096 bytes fills the first buffer and is read
// again with 8192; at 1 MiB the search gives up.
std::optional<std::string> realLink(const std::string& path) {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        if (buf.size() >= 1 << 20) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

// stat follows links, so a link whose destination is gone counts as missing.
bool realExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> realDevice(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

std::optional<std::string> realRead(const std::string& path) {
    auto data = AtomicFile::read(path, kMaxPlistBytes);
    if (!data) return std::nullopt;
    return std::move(*data);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string joinPath(const std::string& folder, std::string_view rest) {
    if (folder.empty() || folder.back() == '/') return folder + std::string(rest);
    return folder + "/" + std::string(rest);
}

// plist_t is a plain void pointer, hence the unique_ptr over void. Freeing the root frees the
// whole tree, including nodes fetched from it.
struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};

// Copies the text, because the pointer libplist hands out belongs to the tree.
std::optional<std::string> nonEmptyString(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    if (s == nullptr || length == 0) return std::nullopt;
    return std::string(s, static_cast<size_t>(length));
}

}  // namespace

FileAccess FileAccess::real() { return FileAccess{realLink, realExists, realRead, realDevice}; }

FileAccess FileAccess::underRoot(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // Captures the root by value, since the lambdas outlive this call. Relative paths pass through
    // unchanged.
    auto mapped = [root](const std::string& path) { return path.starts_with("/") ? root + path : path; };
    FileAccess fs = real();
    // Only existence and device lookups are mapped; links and lists are still read at the path
    // given.
    fs.exists = [mapped](const std::string& p) { return realExists(mapped(p)); };
    fs.device = [mapped](const std::string& p) { return realDevice(mapped(p)); };
    return fs;
}

// Walks down from the mount folder and looks for a change of device, which marks a mounted volume.
// For "/media/user/USB/tool", "/media/user" shares the device of "/media", so the walk goes on; if
// "/media/user/USB" has another device, the volume is mounted and the answer is false.
bool isOnUnmountedVolume(std::string_view path, const FileAccess& fs) {
    // Where removable and network volumes are mounted, and how many levels
    // below that folder a volume's own mount point lies (Linux mounts a
    // user's media below a folder named after the user).
    struct MountRoot {
        std::string_view folder;
        int depth;
    };
    static constexpr MountRoot roots[] = {{"/Volumes", 1}, {"/mnt", 1}, {"/media", 2}, {"/run/media", 2}};
    for (const MountRoot& root : roots) {
        // Needs a slash and at least one character after the folder, so "/Volumesx/a" and
        // "/Volumes/" do not match.
        if (!path.starts_with(root.folder) || path.size() <= root.folder.size() + 1 ||
            path[root.folder.size()] != '/') {
            continue;
        }
        const auto base = fs.device(std::string(root.folder));
        // Without the mount folder itself, no volume can be mounted below it.
        if (!base) return true;
        std::string current(root.folder);
        std::size_t i = root.folder.size() + 1;
        for (int level = 0; level < root.depth && i < path.size(); ++level) {
            std::size_t j = path.find('/', i);
            if (j == std::string_view::npos) j = path.size();
            if (j == i) break;
            current += "/";
            current += path.substr(i, j - i);
            const auto device = fs.device(current);
            // A folder that is missing, or still on the device of the mount
            // folder, holds no mounted volume at this level.
            if (!device) return true;
            // The volume is there, so a program missing from it is really gone.
            if (*device != *base) return false;
            i = j + 1;
        }
        return true;
    }
    return false;
}

Verdict verdict(const std::string& plistPath, const FileAccess& fs) {
    if (auto destination = fs.linkDestination(plistPath)) {
        std::string target = *destination;
        if (!target.starts_with("/")) target = joinPath(folderOf(plistPath), target);
        // Tested before reading, because reading through a dangling link would fail and end as
        // undetermined instead of broken.
        if (!fs.exists(target)) {
            return isOnUnmountedVolume(target, fs) ? Verdict::undetermined() : Verdict::broken(target);
        }
    }
    auto data = fs.read(plistPath);
    if (!data || data->size() > std::numeric_limits<uint32_t>::max()) return Verdict::undetermined();

    std::unique_ptr<void, PlistDeleter> root(PlistGuard::parse(*data).release());
    plist_t raw = root.get();
    if (raw == nullptr || plist_get_node_type(raw) != PLIST_DICT) return Verdict::undetermined();

    // This key holds a path relative to an app bundle, which the list alone does not locate.
    if (plist_dict_get_item(raw, "BundleProgram") != nullptr) return Verdict::undetermined();

    std::optional<std::string> target = nonEmptyString(plist_dict_get_item(raw, "Program"));
    // An empty or non-string "Program" also falls back to the first argument.
    if (!target) {
        plist_t args = plist_dict_get_item(raw, "ProgramArguments");
        if (args != nullptr && plist_get_node_type(args) == PLIST_ARRAY && plist_array_get_size(args) > 0) {
            target = nonEmptyString(plist_array_get_item(args, 0));
        }
    }
    if (!target) return Verdict::undetermined();

    // "./bin/x" with the working directory "/opt/tool" becomes "/opt/tool/bin/x"; without an
    // absolute working directory there is nothing to resolve it against.
    if (target->starts_with("./")) {
        auto dir = nonEmptyString(plist_dict_get_item(raw, "WorkingDirectory"));
        if (!dir || !dir->starts_with("/")) return Verdict::undetermined();
        target = joinPath(*dir, std::string_view(*target).substr(2));
    }
    // A bare name such as "sh" depends on a search path, so its absence cannot be shown here.
    if (!target->starts_with("/")) return Verdict::undetermined();
    if (fs.exists(*target)) return Verdict::healthy();
    return isOnUnmountedVolume(*target, fs) ? Verdict::undetermined() : Verdict::broken(*target);
}

bool isBroken(const std::string& plistPath, const FileAccess& fs) {
    return verdict(plistPath, fs).kind == Verdict::Kind::broken;
}

}  // namespace tessary::LaunchItemAudit
