#include "core/support/Environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "core/support/ProtectedFolders.h"
#include "core/support/SystemLog.h"
#include "core/support/UserFolders.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

std::filesystem::path envPath(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v != '/') return {};
    return v;
}

std::filesystem::path realHome() {
    if (auto h = envPath("HOME"); !h.empty()) return h;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

std::filesystem::path resourceFolder() {
    if (auto r = envPath("TESSARY_RESOURCES"); !r.empty()) return r;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = exe.parent_path().parent_path() / "share" / "tessary";
        if (std::filesystem::is_directory(installed, ec)) return installed;
    }
    return TESSARY_SOURCE_RESOURCES;
}

// The folder variables with their default below the home, config first: the
// user folders are read from the config folder that is kept.
struct FolderVariable {
    const char* name;
    std::filesystem::path Environment::*field;
    const char* underHome;
};

constexpr FolderVariable kFolderVariables[] = {
    {"XDG_CONFIG_HOME", &Environment::configHome, ".config"},
    {"XDG_DATA_HOME", &Environment::dataHome, ".local/share"},
    {"XDG_CACHE_HOME", &Environment::cacheHome, ".cache"},
    {"XDG_STATE_HOME", &Environment::stateHome, ".local/state"},
};

// The replaced folders of the machine's environment, each once per process
// however often it is read: logged when first met, kept for the window.
struct MachineReplacements {
    std::mutex lock;
    std::vector<Environment::FolderReplacement> seen;
};

MachineReplacements& machineReplacements() {
    static MachineReplacements replacements;
    return replacements;
}

void noteReplacedFolders(const std::vector<Environment::FolderReplacement>& replaced) {
    MachineReplacements& machine = machineReplacements();
    std::lock_guard guard(machine.lock);
    for (const auto& r : replaced) {
        if (std::ranges::find(machine.seen, r) != machine.seen.end()) continue;
        machine.seen.push_back(r);
        SystemLog::sink()(LogLevel::error, "Environment", r.line());
    }
}

// What a version-control checkout keeps at its top.
constexpr std::string_view kRepositoryMarks[] = {".git", ".hg", ".svn"};

bool holdsEntry(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A repository at the top of `folder` or in one of its folders, or a folder
// there that is the home or a user folder on disk (a bind mount inside):
// the first such entry, none when the folder holds nothing of the kind.
std::optional<std::filesystem::path> heldWorkOrFolder(const std::filesystem::path& folder,
                                                      const ProtectedFolders& protectedFolders) {
    for (std::string_view mark : kRepositoryMarks) {
        if (holdsEntry(folder / mark)) return folder / mark;
    }
    // A cache folder holds a few hundred entries; a folder holding far more
    // is looked at only so far.
    constexpr std::size_t kMaxEntries = 4096;
    std::size_t seen = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end && seen < kMaxEntries;
         it.increment(error), ++seen) {
        std::error_code typeError;
        if (it->is_symlink(typeError) || !it->is_directory(typeError)) continue;
        for (std::string_view mark : kRepositoryMarks) {
            if (holdsEntry(it->path() / mark)) return it->path() / mark;
        }
        if (protectedFolders.isHomeOrUserFolder(it->path())) return it->path();
    }
    return std::nullopt;
}

}  // namespace

Environment Environment::fromMachine() {
    Environment env;
    env.home = realHome();
    env.resources = resourceFolder();
    env.dataHome = envPath("XDG_DATA_HOME");
    if (env.dataHome.empty()) env.dataHome = env.home / ".local/share";
    env.cacheHome = envPath("XDG_CACHE_HOME");
    if (env.cacheHome.empty()) env.cacheHome = env.home / ".cache";
    env.stateHome = envPath("XDG_STATE_HOME");
    if (env.stateHome.empty()) env.stateHome = env.home / ".local/state";
    env.configHome = envPath("XDG_CONFIG_HOME");
    if (env.configHome.empty()) env.configHome = env.home / ".config";
    noteReplacedFolders(env.replaceProtectedFolders());
    return env;
}

std::vector<Environment::FolderReplacement> Environment::replacedOnMachine() {
    MachineReplacements& machine = machineReplacements();
    std::lock_guard guard(machine.lock);
    return machine.seen;
}

std::string Environment::FolderReplacement::line() const {
    if (!heldInside.empty()) {
        return variable + " names " + named.string() + ", which holds " + heldInside.string() +
               " (a repository, the home or a user's own folder); using " + used.string();
    }
    return variable + " names " + named.string() +
           ", the home, a system folder or a user's own folder (or one holding them); using " + used.string();
}

std::vector<std::string> Environment::useDefaultsForProtectedFolders() {
    std::vector<std::string> lines;
    for (const auto& r : replaceProtectedFolders()) lines.push_back(r.line());
    return lines;
}

std::vector<Environment::FolderReplacement> Environment::replaceProtectedFolders() {
    std::vector<FolderReplacement> out;
    const auto replace = [&](const FolderVariable& v, std::filesystem::path heldInside = {}) {
        std::filesystem::path& folder = this->*(v.field);
        const std::filesystem::path fallback = home / v.underHome;
        // The default itself stays, protected or not: there is no other.
        if (folder == fallback) return;
        out.push_back({v.name, folder, fallback, std::move(heldInside)});
        folder = fallback;
    };
    // Any folder directly below the system root is refused here, a
    // fixture's too: no folder variable names one for good.
    const auto belowRoot = [&](const std::filesystem::path& folder) {
        const std::string root = Paths::standardize(systemRoot.native());
        if (Paths::parent(Paths::standardize(folder.native())) == root) return true;
        std::error_code error;
        const auto real = std::filesystem::canonical(folder, error);
        return !error && Paths::parent(real.native()) == root;
    };
    // Without the user folders first: they are read from the config folder.
    const ProtectedFolders bare(home, systemRoot, {}, folderIdentity);
    for (const FolderVariable& v : kFolderVariables) {
        const auto& folder = this->*(v.field);
        if (!folder.empty() && (bare.covers(folder) || belowRoot(folder))) replace(v);
    }
    const ProtectedFolders full = ProtectedFolders::of(*this);
    for (const FolderVariable& v : kFolderVariables) {
        if (!(this->*(v.field)).empty() && full.covers(this->*(v.field))) replace(v);
    }
    // Only the cache and state folders are looked into: the cleaners offer
    // their entries as caches and logs. A settings folder kept in a
    // repository is common and is never offered.
    for (const FolderVariable& v : kFolderVariables) {
        const auto& folder = this->*(v.field);
        if (v.field != &Environment::cacheHome && v.field != &Environment::stateHome) continue;
        if (folder.empty() || folder == home / v.underHome) continue;
        if (auto held = heldWorkOrFolder(folder, full)) replace(v, *held);
    }
    return out;
}

std::filesystem::path Environment::tool(std::string_view name) const {
    if (auto it = tools.find(name); it != tools.end()) return it->second;
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/", "/usr/sbin/", "/sbin/"}) {
        std::filesystem::path p = std::string(dir) + std::string(name);
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

std::filesystem::path Environment::inHome(std::string_view relative) const {
    const std::pair<std::string_view, const std::filesystem::path*> moved[] = {
        {".cache", &cacheHome}, {".config", &configHome}, {".local/share", &dataHome}, {".local/state", &stateHome}};
    for (const auto& [prefix, folder] : moved) {
        if (folder->empty() || !relative.starts_with(prefix)) continue;
        std::string_view rest = relative.substr(prefix.size());
        if (!rest.empty() && rest.front() != '/') continue;
        // A variable set to the home, a system folder or a user folder
        // would make every place of the defaults a place among the user's
        // or the system's own folders: the default below the home stands
        // instead (and needs no look itself).
        if (*folder != home / prefix && ProtectedFolders::of(*this).covers(*folder)) break;
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        // A folder the variable names with a trailing slash or "." is the
        // same folder: the default's items must not come twice.
        std::filesystem::path base = folder->lexically_normal();
        if (!base.has_filename() && base.has_parent_path()) base = base.parent_path();
        return rest.empty() ? base : base / std::filesystem::path(rest);
    }
    return home / std::filesystem::path(relative);
}

std::filesystem::path Environment::underRoot(std::string_view absolute) const {
    std::string_view rel = absolute;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    return systemRoot / std::filesystem::path(rel);
}

}  // namespace tessary
