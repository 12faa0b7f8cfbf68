#include "core/support/ProtectedFolders.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/support/Environment.h"
#include "core/support/UserFolders.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// The path with its links resolved, or nothing when some part of it is
// missing or cannot be read.
std::optional<std::string> resolvedFolder(const std::string& path) {
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// The path as written and, when it differs, as its links resolve.
void addBothForms(std::vector<std::string>& to, const fs::path& path) {
    if (path.empty()) return;
    const std::string tidy = Paths::standardize(path.native());
    if (std::ranges::find(to, tidy) == to.end()) to.push_back(tidy);
    if (auto real = resolvedFolder(tidy); real && std::ranges::find(to, *real) == to.end()) to.push_back(*real);
}

// The folders a system root holds, the Linux and the Mac ones.
bool isSystemFolderName(std::string_view name) {
    static const std::set<std::string, std::less<>> names = {
        "bin", "boot", "dev",        "etc",          "home",    "lib",    "lib32", "lib64",   "libx32",  "media",
        "mnt", "opt",  "proc",       "root",         "run",     "sbin",   "snap",  "srv",     "sys",     "tmp",
        "usr", "var",  "lost+found", "Applications", "Library", "System", "Users", "Volumes", "private", "cores"};
    return names.contains(name);
}

// The entries of a folder that are folders, at most a
// bounded number: a root holds a few dozen.
std::vector<fs::path> folderEntries(const fs::path& folder) {
    constexpr std::size_t kMaxEntries = 4096;
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end && out.size() < kMaxEntries;
         it.increment(error)) {
        // Links stay out: a link below the root names some other folder,
        // which is not the system's for that.
        std::error_code typeError;
        if (!it->is_symlink(typeError) && it->is_directory(typeError)) out.push_back(it->path());
    }
    return out;
}

}  // namespace

ProtectedFolders::IdentityOf ProtectedFolders::identityOnDisk() {
    return [](const fs::path& path) -> std::optional<Identity> {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    };
}

ProtectedFolders::ProtectedFolders(const fs::path& home, const fs::path& systemRoot, std::vector<fs::path> userFolders,
                                   IdentityOf identityOf)
    : identityOf_(identityOf ? std::move(identityOf) : identityOnDisk()) {
    addBothForms(homes_, home);
    addBothForms(roots_, "/");
    addBothForms(roots_, systemRoot);
    for (const fs::path& f : UserFolders::all(home, userFolders)) addBothForms(userFolders_, f);

    auto covered = std::make_shared<std::set<Identity>>();
    auto own = std::make_shared<std::set<Identity>>();
    std::set<std::string, std::less<>> walked;
    const auto addWithAncestors = [&](const std::string& folder) {
        for (std::string at = folder; !at.empty(); at = Paths::parent(at)) {
            if (!walked.insert(at).second) break;
            if (auto id = identity(at)) covered->insert(*id);
            if (at == "/") break;
        }
    };
    for (const auto* list : {&homes_, &userFolders_}) {
        for (const std::string& folder : *list) {
            if (auto id = identity(folder)) own->insert(*id);
            addWithAncestors(folder);
        }
    }
    for (const std::string& root : roots_) {
        addWithAncestors(root);
        // What lies directly below the machine's root is the system's; below
        // an injected root only the folders named as the system's are.
        for (const fs::path& entry : folderEntries(root)) {
            if (root != "/" && !isSystemFolderName(entry.filename().native())) continue;
            if (auto id = identity(entry)) covered->insert(*id);
        }
    }
    covered_ = std::move(covered);
    ownFolders_ = std::move(own);
}

std::optional<ProtectedFolders::Identity> ProtectedFolders::identity(const fs::path& path) const {
    return identityOf_(path);
}

ProtectedFolders ProtectedFolders::of(const Environment& env) {
    return ProtectedFolders(env.home, env.systemRoot, UserFolders::namedPaths(env), env.folderIdentity);
}

bool ProtectedFolders::coversText(const std::string& path) const {
    // The home, a user folder or a folder holding one: everything the user
    // keeps lies at or below the path.
    const auto holds = [&](const std::string& folder) { return Paths::isAtOrBelow(folder, path); };
    if (std::ranges::any_of(homes_, holds) || std::ranges::any_of(userFolders_, holds)) return true;
    // A root, a folder above it, a folder directly below the machine's root
    // or a system folder directly below the injected one. The injected
    // root's other entries are a fixture's own.
    const std::string parent = Paths::parent(path);
    if (parent == "/") return true;
    return std::ranges::any_of(roots_, [&](const std::string& root) {
        return holds(root) || (parent == root && isSystemFolderName(Paths::lastComponent(path)));
    });
}

bool ProtectedFolders::coversLexically(const fs::path& path) const {
    if (path.empty()) return false;
    return coversText(Paths::standardize(path.native()));
}

bool ProtectedFolders::covers(const fs::path& path) const {
    if (coversLexically(path)) return true;
    const auto real = resolvedFolder(Paths::standardize(path.native()));
    if (real && coversText(*real)) return true;
    const auto id = identity(path);
    return id && covered_->contains(*id);
}

bool ProtectedFolders::isHomeOrUserFolder(const fs::path& path) const {
    const auto id = identity(path);
    return id && ownFolders_->contains(*id);
}

}  // namespace tessary
