#include "core/support/UserFolders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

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

// $HOME or ${HOME} at the start of `text`: the length it takes, 0 for
// another variable.
std::size_t homeReference(std::string_view text) {
    if (text.starts_with("${HOME}")) return 7;
    if (!text.starts_with("$HOME")) return 0;
    if (text.size() > 5) {
        const unsigned char next = static_cast<unsigned char>(text[5]);
        if (std::isalnum(next) || next == '_') return 0;
    }
    return 5;
}

// The value of a line as the shell that sources the file reads it: one word
// of unquoted, double-quoted and single-quoted parts, backslash escapes,
// $HOME and ${HOME} expanded; what follows the word may only be a comment.
// The desktop writes "$HOME/rest", hands edit the file into the other
// forms. A $HOME inside single quotes is taken as the home too, though a
// shell would keep it as written: nobody means a folder named "$HOME", and a
// folder read too generously is only protected the more. Nothing for any
// other variable, a command substitution or a word left open.
std::optional<std::string> shellWord(std::string_view text, const std::string& home) {
    std::string value;
    std::size_t i = 0;
    const auto expandAt = [&](std::size_t at) -> std::size_t {
        const std::size_t length = homeReference(text.substr(at));
        if (length > 0) value += home;
        return length;
    };
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
        const char c = text[i];
        if (c == '\'') {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != '\'') {
                if (text[j] == '$') {
                    if (const std::size_t length = expandAt(j); length > 0) {
                        j += length;
                        continue;
                    }
                }
                value += text[j++];
            }
            if (j >= text.size()) return std::nullopt;
            i = j + 1;
        } else if (c == '"') {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != '"') {
                const char d = text[j];
                if (d == '\\' && j + 1 < text.size() &&
                    std::string_view("$`\"\\").find(text[j + 1]) != std::string_view::npos) {
                    value += text[j + 1];
                    j += 2;
                } else if (d == '$') {
                    const std::size_t length = expandAt(j);
                    if (length == 0) return std::nullopt;
                    j += length;
                } else if (d == '`') {
                    return std::nullopt;
                } else {
                    value += d;
                    ++j;
                }
            }
            if (j >= text.size()) return std::nullopt;
            i = j + 1;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            value += text[i + 1];
            i += 2;
        } else if (c == '$') {
            const std::size_t length = expandAt(i);
            if (length == 0) return std::nullopt;
            i += length;
        } else if (c == '`' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')') {
            return std::nullopt;
        } else {
            value += c;
            ++i;
        }
    }
    std::string_view rest = text.substr(i);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() != '#') return std::nullopt;
    return value;
}

// A user-dirs.dirs value as a folder: absolute once read, free of "." and
// ".." (which would lead elsewhere than it reads), its repeated and
// trailing slashes dropped ("$HOME//Stuff/" is ~/Stuff).
std::optional<fs::path> userFolderValue(std::string_view text, const std::string& home) {
    const auto value = shellWord(text, home);
    if (!value || !value->starts_with('/') || value->find('\0') != std::string::npos) return std::nullopt;
    for (const fs::path& part : fs::path(*value)) {
        if (part == "." || part == "..") return std::nullopt;
    }
    return fs::path(Paths::standardize(*value));
}

}  // namespace

std::vector<UserFolders::Folder> UserFolders::read(const fs::path& home, const fs::path& configHome) {
    std::vector<Folder> out;
    // The file is the user's, small by nature; a FIFO or a device put there
    // must not block the reader.
    constexpr std::size_t kMaxBytes = 64 * 1024;
    const auto text = RegularFile::read(configHome / "user-dirs.dirs", kMaxBytes, RegularFile::Links::follow);
    if (!text) return out;
    const std::string tidyHome = Paths::standardize(home.native());
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto trim = [](std::string_view& s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
        };
        trim(line);
        if (line.starts_with("export ") || line.starts_with("export\t")) {
            line.remove_prefix(7);
            trim(line);
        }
        const std::size_t eq = line.find('=');
        if (line.starts_with("#") || eq == std::string_view::npos) continue;
        std::string_view name = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        // Blanks around "=" are no shell's, but the desktop's own readers
        // take them.
        trim(name);
        trim(value);
        const auto known = std::ranges::find(kUserFolderKinds, name, &KindNames::variable);
        if (known == kUserFolderKinds.end()) continue;
        const auto path = userFolderValue(value, tidyHome);
        std::erase_if(out, [&](const Folder& f) { return f.kind == known->kind; });
        // The home itself is how the desktop says "no such folder".
        if (!path || path->native() == tidyHome || *path == "/") continue;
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
        if (!Paths::isAtOrBelow(home, text) && Paths::parent(text) != "/") add(desktops);
        // A home moved to another language keeps what the English folders
        // held ("Videos" beside "Vidéos"): they are looked at too.
        add(env.home / defaultName(kind));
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
