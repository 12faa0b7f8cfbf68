#include "core/support/ProtectedFolders.h"

#include <stdlib.h>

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

}  // namespace

ProtectedFolders::ProtectedFolders(const fs::path& home, const fs::path& systemRoot,
                                   std::vector<fs::path> userFolders) {
    addBothForms(homes_, home);
    addBothForms(roots_, "/");
    addBothForms(roots_, systemRoot);
    for (const fs::path& f : UserFolders::all(home, userFolders)) addBothForms(userFolders_, f);
}

ProtectedFolders ProtectedFolders::of(const Environment& env) {
    return ProtectedFolders(env.home, env.systemRoot, UserFolders::namedPaths(env));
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
    return real && coversText(*real);
}

}  // namespace tessary
