#include "core/support/UserFolders.h"

#include <algorithm>
#include <array>

#include "core/support/Environment.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using Kind = UserFolders::Kind;

struct KindNames {
    Kind kind;
    std::string_view variable;  // in user-dirs.dirs
    std::string_view byDefault;
    std::string_view onMac;
};

constexpr std::array<KindNames, 8> kUserFolderKinds = {{
    {Kind::desktop, "XDG_DESKTOP_DIR", "Desktop", "Desktop"},
    {Kind::download, "XDG_DOWNLOAD_DIR", "Downloads", "Downloads"},
    {Kind::templates, "XDG_TEMPLATES_DIR", "Templates", "Templates"},
    {Kind::publicShare, "XDG_PUBLICSHARE_DIR", "Public", "Public"},
    {Kind::documents, "XDG_DOCUMENTS_DIR", "Documents", "Documents"},
    {Kind::music, "XDG_MUSIC_DIR", "Music", "Music"},
    {Kind::pictures, "XDG_PICTURES_DIR", "Pictures", "Pictures"},
    {Kind::videos, "XDG_VIDEOS_DIR", "Videos", "Movies"},
}};

const KindNames& namesOf(Kind kind) { return *std::ranges::find(kUserFolderKinds, kind, &KindNames::kind); }

// A user-dirs.dirs value as the desktop writes it: "$HOME/rest" or an
// absolute path, quoted, with backslash escapes. Nothing for any other form
// or for a path that "." or ".." would lead elsewhere.
std::optional<fs::path> userFolderValue(std::string_view quoted, const fs::path& home) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
        value += quoted[i];
    }
    fs::path path;
    if (value == "$HOME") {
        path = home;
    } else if (value.starts_with("$HOME/")) {
        path = home / value.substr(6);
    } else if (value.starts_with("/")) {
        path = value;
    } else {
        return std::nullopt;
    }
    if (path.native().find('\0') != std::string::npos) return std::nullopt;
    for (const fs::path& part : path) {
        if (part == "." || part == "..") return std::nullopt;
    }
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

}  // namespace

std::vector<UserFolders::Folder> UserFolders::read(const fs::path& home, const fs::path& configHome) {
    std::vector<Folder> out;
    // The file is the user's, small by nature; a FIFO or a device put there
    // must not block the reader.
    constexpr std::size_t kMaxBytes = 64 * 1024;
    const auto text = RegularFile::read(configHome / "user-dirs.dirs", kMaxBytes, RegularFile::Links::follow);
    if (!text) return out;
    const std::string tidyHome = home.lexically_normal().native();
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (line.starts_with("#") || eq == std::string_view::npos) continue;
        const auto known = std::ranges::find(kUserFolderKinds, line.substr(0, eq), &KindNames::variable);
        if (known == kUserFolderKinds.end()) continue;
        const auto path = userFolderValue(line.substr(eq + 1), home);
        std::erase_if(out, [&](const Folder& f) { return f.kind == known->kind; });
        if (!path || *path == home || path->native() == tidyHome || *path == "/") continue;
        out.push_back({known->kind, *path});
    }
    return out;
}

std::vector<UserFolders::Folder> UserFolders::read(const Environment& env) {
    return read(env.home, env.configHome.empty() ? env.home / ".config" : env.configHome);
}

std::vector<fs::path> UserFolders::namedPaths(const Environment& env) {
    std::vector<fs::path> out;
    for (const auto& f : read(env)) out.push_back(f.path);
    if (!env.home.empty() && !env.configHome.empty() && env.configHome != env.home / ".config") {
        for (const auto& f : read(env.home, env.home / ".config")) out.push_back(f.path);
    }
    return out;
}

std::optional<fs::path> UserFolders::find(const std::vector<Folder>& folders, Kind kind) {
    const auto it = std::ranges::find(folders, kind, &Folder::kind);
    if (it == folders.end()) return std::nullopt;
    return it->path;
}

fs::path UserFolders::folder(const Environment& env, Kind kind) {
    if (auto named = find(read(env), kind)) return *named;
    return env.home / defaultName(kind);
}

std::string_view UserFolders::defaultName(Kind kind) { return namesOf(kind).byDefault; }

std::string_view UserFolders::macName(Kind kind) { return namesOf(kind).onMac; }

std::vector<fs::path> UserFolders::places(const Environment& env, std::span<const Kind> kinds) {
    const std::vector<Folder> named = read(env);
    std::vector<fs::path> out;
    const auto add = [&](fs::path p) {
        if (std::ranges::find(out, p) == out.end()) out.push_back(std::move(p));
    };
    const std::string home = Paths::standardize(env.home.native());
    for (Kind kind : kinds) {
        add(env.home / macName(kind));
        const fs::path desktops = find(named, kind).value_or(env.home / defaultName(kind));
        // A folder holding the home or a system folder is nobody's
        // downloads: the stages list such a folder's entries as their own.
        const std::string text = Paths::standardize(desktops.native());
        if (Paths::isAtOrBelow(home, text) || Paths::parent(text) == "/") continue;
        add(desktops);
    }
    return out;
}

std::vector<fs::path> UserFolders::places(const Environment& env, std::initializer_list<Kind> kinds) {
    return places(env, std::span<const Kind>(kinds.begin(), kinds.size()));
}

std::vector<fs::path> UserFolders::all(const fs::path& home, const std::vector<fs::path>& named) {
    std::vector<fs::path> out;
    const auto add = [&](fs::path p) {
        if (std::ranges::find(out, p) == out.end()) out.push_back(std::move(p));
    };
    for (const KindNames& k : kUserFolderKinds) {
        if (home.empty()) break;
        add(home / k.onMac);
        add(home / k.byDefault);
    }
    for (const fs::path& f : named) add(f);
    return out;
}

}  // namespace tessary
