#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/apps/DesktopApp.h"
#include "core/support/Environment.h"
#include "platform/UniqueFd.h"

namespace tessary {

// The files a desktop entry names (its image, its icons, the entry itself)
// as the uninstaller may take them: each lies below a folder where such
// files belong and is reached from that folder's anchor (the home folder, or
// the folder itself when it lies elsewhere) through real folders only, no
// link and no other mount on the way, its text free of "." and "..". A path
// that cannot be reached so is not the app's. Keeps no state; any thread.
namespace DesktopAppFiles {

using Path = std::filesystem::path;

// Where named files may lie: below `folder`, reached from `anchor`, which is
// the folder itself or a folder above it.
struct Place {
    Path anchor{};
    Path folder{};

    bool operator==(const Place&) const = default;
};

// A file found below a place, with the folder that holds it open.
struct Located {
    Path path{};  // anchor / relative, as named
    Path anchor{};
    Path relative{};    // plain components below the anchor
    UniqueFd folder{};  // the folder holding it (O_PATH)
    std::string name{};
    struct stat status {};  // of the entry itself, no link followed

    [[nodiscard]] bool isRegular() const;
    [[nodiscard]] FileIdentity identity() const;
    // Allocated bytes of the entry itself.
    [[nodiscard]] std::int64_t bytes() const;
};

// The file `path` names when it lies below one of the places and can be
// reached as described above; it may be of any kind but a link.
[[nodiscard]] std::optional<Located> locate(const Path& path, const std::vector<Place>& places);

// The anchor for a folder: the home folder when the folder lies below it,
// else the folder itself; none (an empty path) for a folder that is not
// absolute, is "/" or lies directly below it, or holds the home.
[[nodiscard]] Path anchorFor(const Path& home, const Path& folder);
// The user's data folder ($XDG_DATA_HOME where usable, else ~/.local/share).
[[nodiscard]] Path dataHome(const Environment& env);

// Where users keep AppImages: ~/Applications, ~/.local/bin, ~/Downloads and
// the desktop's downloads folder where it is another.
[[nodiscard]] std::vector<Place> imagePlaces(const Environment& env);
// The user's own desktop entries: <data home>/applications.
[[nodiscard]] Place entryPlace(const Environment& env);
// The icon themes of a data folder: <data folder>/icons.
[[nodiscard]] Place iconPlace(const Environment& env, const Path& dataDir);

// A regular file whose name ends in ".AppImage" or that starts like one (ELF
// with the type-2 mark); the mark is read from the located file itself.
[[nodiscard]] bool isAppImage(const Located& file);
// The AppImage `path` names, below the image places.
[[nodiscard]] std::optional<Located> appImage(const Environment& env, const Path& path);

// A regular file whose name ends in an image extension (png, svg, svgz, xpm).
[[nodiscard]] bool isIcon(const Located& file);

// The hicolor theme's file names for an icon name, largest size first (256
// to 64 pixels, then scalable): "<size>/apps/<name>.<png|svg>".
[[nodiscard]] std::vector<Path> themeIconNames(const std::string& icon);

// The app's icons in the user's data folder, to go with it: those of the
// hicolor theme named by its Icon key, or the one file an absolute Icon
// names below the data folder's icon themes.
[[nodiscard]] std::vector<Located> userIcons(const DesktopApp& app, const Environment& env);

// The icon to show for the app: in each data folder, its icon in the hicolor
// theme, then in the folder's other themes (largest first, PNG or SVG), else
// in a data folder's "pixmaps"; or the file an absolute Icon names below one
// of their icon themes or pixmaps folders. Only shown, never removed: a link
// (as Flatpak exports its icons) may be followed here, but the file must be a
// regular image.
[[nodiscard]] std::optional<Path> displayIcon(const DesktopApp& app, const std::vector<Path>& dataDirs);

}  // namespace DesktopAppFiles
}  // namespace tessary
