/*
 * Resolves names below the home folder into checked locations and application identifiers, and
 * builds the rules that tie leftovers to their former owners. Text is checked first by
 * isSafeRelativePath; safeURL then checks each object on the disk, and identity adds device and
 * inode for a later comparison. recordPaths uses these steps to note what each application owns
 * while it is still in the inventory, and rules adds cask data to the catalog's rules. No state is
 * kept between calls, so each result describes the disk only at the moment of the call.
 */
#include "core/apps/AppResidualScanner.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "core/apps/AppText.h"
#include "core/apps/DirectoryListing.h"
#include "core/support/Uuid.h"
#include "platform/PlistGuard.h"

namespace tessary {
namespace {

constexpr std::string_view kMetadataKey = "MCMMetadataIdentifier";
// Real metadata files are a few kilobytes.
constexpr off_t kMaxMetadataBytes = 1 << 20;

// Empty parts are dropped: "a//b/" gives "a" and "b". The parts are views into the argument, which
// must outlive them.
std::vector<std::string_view> partsOf(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find('/', start), s.size());
        if (end > start) parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Nothing means that the suffix is absent; a name that consists only of the suffix gives an empty
// text.
std::optional<std::string> dropSuffix(std::string_view name, std::string_view suffix) {
    if (!name.ends_with(suffix)) return std::nullopt;
    return std::string(name.substr(0, name.size() - suffix.size()));
}

// Reads a small regular file without following a link at its last component
// and without blocking on a FIFO placed where the file should be.
std::optional<std::string> readSmallRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The checks use the open descriptor, so they apply to the very file that is read, even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxMetadataBytes) return std::nullopt;
    std::string data;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        // The file may grow after fstat, so the limit of 1048576 bytes is enforced again on what
        // was really read.
        if (data.size() > static_cast<std::size_t>(kMaxMetadataBytes)) return std::nullopt;
    }
    return data;
}

}  // namespace

bool AppResidualScanner::isSafeComponent(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

bool AppResidualScanner::isSafeRelativePath(std::string_view p) {
    const bool inRoot = std::any_of(safeRoots.begin(), safeRoots.end(), [&](std::string_view root) {
        // The slash after the root matters: "Library/PreferencesOld/x" begins with
        // "Library/Preferences" but has "O" at index 19, so it is refused.
        return p.size() > root.size() && p.starts_with(root) && p[root.size()] == '/';
    });
    if (!inRoot) return false;
    // "." is refused as well as "..", and so is a path that names one of the
    // roots itself ("Library/Containers/", "Library/Containers/."): a
    // leftover is always something inside a root, never a root.
    std::string joined;
    for (std::string_view part : partsOf(p)) {
        if (part == ".." || part == ".") return false;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    // Comparing the rejoined parts also catches spellings with doubled slashes:
    // "Library/Preferences//ByHost" passes the prefix test but becomes
    // "Library/Preferences/ByHost", which is a root.
    if (std::find(safeRoots.begin(), safeRoots.end(), joined) != safeRoots.end()) return false;
    // A NUL would cut the path short in the C calls, so the object examined would not be the one
    // named.
    return p.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> AppResidualScanner::safeURL(const std::filesystem::path& home,
                                                                 std::string_view relative) {
    if (!isSafeRelativePath(relative)) return std::nullopt;
    std::filesystem::path p = home;
    for (std::string_view part : partsOf(relative)) {
        p /= std::string(part);
        struct stat st {};
        // Checked at every level, because a link in the middle of the path would lead out of the
        // root just as one at the end would. The home folder itself is not checked.
        if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
    }
    return p;
}

std::optional<AppResidualEvidence::PathIdentity> AppResidualScanner::identity(const std::filesystem::path& home,
                                                                              std::string_view relative) {
    const auto url = safeURL(home, relative);
    if (!url) return std::nullopt;
    struct stat st {};
    if (::lstat(url->c_str(), &st) != 0) return std::nullopt;
    return AppResidualEvidence::PathIdentity{.relativePath = std::string(relative),
                                             .device = static_cast<std::uint64_t>(st.st_dev),
                                             .inode = static_cast<std::uint64_t>(st.st_ino),
                                             .containerIdentifier = std::nullopt};
}

std::optional<std::string> AppResidualScanner::containerIdentifier(const std::filesystem::path& container) {
    const std::filesystem::path m = container / std::string(kContainerMetadataName);
    struct stat st {};
    if (::lstat(m.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
    const auto data = readSmallRegularFile(m);
    if (!data || data->empty()) return std::nullopt;
    // Takes over the parsed tree and frees it on each return. `value` and `text` point into this
    // tree, so the identifier is copied out before it goes.
    std::unique_ptr<void, void (*)(plist_t)> root(PlistGuard::parse(*data).release(), plist_free);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    plist_t value = plist_dict_get_item(root.get(), std::string(kMetadataKey).c_str());
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    std::uint64_t len = 0;
    const char* text = plist_get_string_ptr(value, &len);
    if (text == nullptr) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(len));
}

// Undoes the naming scheme of each folder. In "Preferences", "com.example.editor.plist" gives
// "com.example.editor"; a name without the expected suffix gives nothing there, while the last
// branch takes names whole.
std::optional<std::string> AppResidualScanner::identifier(std::string_view name, std::string_view root) {
    std::optional<std::string> candidate;
    if (root == "Preferences") {
        candidate = dropSuffix(name, ".plist");
    } else if (root == "ByHost") {
        candidate = dropSuffix(name, ".plist");
        if (candidate) {
            const auto dot = candidate->rfind('.');
            // Per-host files carry a UUID before the suffix, which is cut off with its dot. When
            // the last part is not a UUID, it belongs to the identifier and stays.
            if (dot != std::string::npos && Uuid::parse(std::string_view(*candidate).substr(dot + 1))) {
                candidate->resize(dot);
            }
        }
    } else if (root == "Saved Application State") {
        candidate = dropSuffix(name, ".savedState");
    } else if (root == "HTTPStorages") {
        candidate = dropSuffix(name, ".binarycookies");
        // This folder holds both cookie files with the suffix and folders named by the bare
        // identifier, so a missing suffix is no reason to refuse.
        if (!candidate) candidate = std::string(name);
    } else {
        candidate = std::string(name);
    }
    if (!candidate || !AppContainerCatalog::isAppIdentifier(*candidate)) return std::nullopt;
    return candidate;
}

// Lists each root once and indexes the entries by identifier, then looks up every application in
// that index instead of searching the disk for each.
std::vector<AppInventoryEntry> AppResidualScanner::recordPaths(const std::filesystem::path& home,
                                                               std::vector<AppInventoryEntry> inventory) {
    if (inventory.empty()) return inventory;
    std::vector<std::string_view> roots(associatedRoots.begin(), associatedRoots.end());
    roots.push_back("Library/Containers");
    std::map<std::string, std::vector<std::string>> byIdentifier;
    for (std::string_view root : roots) {
        const std::filesystem::path folder = home / std::string(root);
        const auto names = DirectoryListing::names(folder);
        if (!names) continue;
        const std::string rootName = std::filesystem::path(root).filename().string();
        for (const auto& name : *names) {
            std::optional<std::string> id;
            if (root == "Library/Containers") {
                id = Uuid::parse(name) ? containerIdentifier(folder / name) : std::optional<std::string>(name);
            } else {
                id = identifier(name, rootName);
            }
            if (!id || !AppContainerCatalog::isAppIdentifier(*id)) continue;
            std::string rel = std::string(root) + "/" + name;
            if (!safeURL(home, rel)) continue;
            // Lower-case keys on both sides let an identifier match whatever its case; the
            // recorded path keeps the spelling found on disk.
            byIdentifier[AppText::lower(*id)].push_back(std::move(rel));
        }
    }
    for (auto& entry : inventory) {
        std::vector<std::string> paths;
        for (const auto& id : entry.allBundleIDs()) {
            if (auto it = byIdentifier.find(AppText::lower(id)); it != byIdentifier.end()) {
                paths.insert(paths.end(), it->second.begin(), it->second.end());
            }
        }
        for (const auto& g : entry.appGroupIDs.value_or(std::vector<std::string>{})) {
            if (!isSafeComponent(g)) continue;
            std::string rel = "Library/Group Containers/" + g;
            if (safeURL(home, rel)) paths.push_back(std::move(rel));
        }
        std::sort(paths.begin(), paths.end());
        // Bundle identifiers that differ only in case find the same index entry and would
        // otherwise record its paths twice.
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        entry.residualPaths = std::move(paths);
    }
    return inventory;
}

std::vector<AppContainerRule> AppResidualScanner::rules(const std::vector<CaskZapEntry>& casks,
                                                        const std::vector<AppContainerRule>& supplements,
                                                        const std::vector<AppInventoryEntry>& previous,
                                                        const std::vector<IMAppRule>& imRules) {
    std::vector<AppContainerRule> out = AppContainerCatalog::rules(casks, supplements, previous, imRules);
    std::vector<std::string> zapFolders;
    for (std::string_view root : associatedRoots) zapFolders.push_back("~/" + std::string(root));
    for (const auto& cask : casks) {
        const auto zapPaths = cask.paths();
        std::vector<std::string> matched;
        for (const auto& q : cask.quitIDs) {
            if (!AppContainerCatalog::isAppIdentifier(q)) continue;
            for (const auto& p : zapPaths) {
                // For "~/Library/Preferences/com.example.editor.plist" the folder becomes
                // "~/Library/Preferences" and the last part gives "com.example.editor", which is
                // then compared with the quit identifier.
                const auto parts = partsOf(p);
                if (parts.size() < 3) continue;
                std::string folder;
                for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                    if (i > 0) folder += "/";
                    folder += parts[i];
                }
                if (std::find(zapFolders.begin(), zapFolders.end(), folder) == zapFolders.end()) continue;
                const auto id = identifier(parts.back(), parts[parts.size() - 2]);
                if (id && AppText::lower(*id) == AppText::lower(q)) {
                    matched.push_back(q);
                    // One zap path is enough to prove the identifier, and stopping here keeps it
                    // from being added twice for the same quit entry.
                    break;
                }
            }
        }
        if (matched.empty()) continue;
        AppContainerRule rule;
        rule.id = "associated-" + cask.token;
        rule.bundleIDs = cask.quitIDs;
        rule.appNames.push_back(cask.token);
        rule.appNames.insert(rule.appNames.end(), cask.names.begin(), cask.names.end());
        // The rule names all quit identifiers as owners but covers only the data of those that a
        // zap path confirmed.
        rule.containerIDs = std::move(matched);
        rule.readOnly = false;
        out.push_back(std::move(rule));
    }
    return out;
}

}  // namespace tessary
