#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tessary {

struct Environment;

// The user's own folders as the desktop names them in user-dirs.dirs
// ("XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\""): where downloads, documents,
// photos, music and videos live under whatever name the user's language gave
// them. They are the Linux counterparts of the Mac's ~/Downloads,
// ~/Documents, ~/Pictures, ~/Music, ~/Movies and ~/Desktop. Stateless; any
// thread.
namespace UserFolders {

enum class Kind { desktop, download, templates, publicShare, documents, music, pictures, videos };

struct Folder {
    Kind kind = Kind::desktop;
    std::filesystem::path path;

    bool operator==(const Folder&) const = default;
};

// The folders user-dirs.dirs in `configHome` names, in the file's order, each
// kind once (the last line wins, as the desktop reads it). A value is read
// as the shell that sources the file reads it: double-quoted, single-quoted
// or bare, "$HOME" or "${HOME}", repeated and trailing slashes dropped. Only
// an absolute path free of "." and ".." is taken; a folder set to the home
// itself is the desktop's way of saying "none" and is left out. A missing,
// oversized or special file names none.
[[nodiscard]] std::vector<Folder> read(const std::filesystem::path& home, const std::filesystem::path& configHome);
// read() with the environment's config folder (its configHome, else
// ~/.config).
[[nodiscard]] std::vector<Folder> read(const Environment& env);

// The folders user-dirs.dirs names in the environment's config folder and,
// when that is another, in ~/.config: a misconfigured config folder must
// not hide the user's own folders from those that protect them.
[[nodiscard]] std::vector<std::filesystem::path> namedPaths(const Environment& env);

// The folder of `kind` in `folders`, if named.
[[nodiscard]] std::optional<std::filesystem::path> find(const std::vector<Folder>& folders, Kind kind);

// The folder of `kind` the desktop uses: the one user-dirs.dirs names, else
// its default name below the home ("Downloads", "Pictures", "Videos"...).
[[nodiscard]] std::filesystem::path folder(const Environment& env, Kind kind);

// The default name below the home of a kind: what the desktop creates when
// nothing else is set.
[[nodiscard]] std::string_view defaultName(Kind kind);

// The Mac's folder name for a kind where it differs from the desktop's
// ("Movies" for videos); the default name otherwise.
[[nodiscard]] std::string_view macName(Kind kind);

// For each kind in turn, the Mac's folder below the home, the desktop's
// folder of that kind when it is another, and the desktop's default name
// below the home; each folder once. A stage written for ~/Downloads looks at
// them all: the Mac's name is looked at literally, as every Mac location
// is, the desktop's is where Linux keeps the files, and the English default
// still holds what it held before the home took another language.
[[nodiscard]] std::vector<std::filesystem::path> places(const Environment& env, std::span<const Kind> kinds);
[[nodiscard]] std::vector<std::filesystem::path> places(const Environment& env, std::initializer_list<Kind> kinds);

// Every folder of the user's own: the Mac's and the desktop's default names
// below the home and the folders user-dirs.dirs names.
[[nodiscard]] std::vector<std::filesystem::path> all(const std::filesystem::path& home,
                                                     const std::vector<std::filesystem::path>& named);

}  // namespace UserFolders
}  // namespace tessary
