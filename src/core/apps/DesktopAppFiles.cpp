/*
 * Finds the image and icon files of a Linux desktop app, and accepts them only inside a fixed set
 * of places. Each place pairs a folder with an anchor at or above it; locate opens the anchor,
 * walks down to the file's folder and returns the file's status together with that open folder.
 * The checks for images and icons then work on this result instead of looking the path up again.
 * displayIcon stands apart: it only picks a path to show, and so follows symbolic links.
 */
#include "core/apps/DesktopAppFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/apps/DesktopAppSupport.h"
#include "core/support/UserFolders.h"
#include "platform/BeneathRoot.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// The components of `path` below `base`, each a plain name; nothing when
// the path is not below the base or names a component "", "." or "..".
std::optional<fs::path> plainBelow(const fs::path& path, const fs::path& base) {
    // A system call would end the path at an embedded zero byte and so reach another file than the
    // one compared here.
    if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return std::nullopt;
    auto it = path.begin();
    // Whole components are compared, not characters, so "/a/bc" is not taken to be below "/a/b".
    for (const fs::path& part : base) {
        if (it == path.end() || *it != part) return std::nullopt;
        ++it;
    }
    fs::path rest;
    for (; it != path.end(); ++it) {
        if (it->empty() || *it == "." || *it == "..") return std::nullopt;
        rest /= *it;
    }
    // The base itself is not below the base.
    if (rest.empty()) return std::nullopt;
    return rest;
}

fs::path tidy(const fs::path& p) { return Paths::standardize(p.native()); }

bool hasExtension(std::string_view name, std::initializer_list<std::string_view> extensions) {
    const std::string lowered = DesktopAppSupport::lower(name);
    for (std::string_view ext : extensions) {
        // The name must be longer than the extension, so a file called just ".png" does not count.
        // The extensions have to be given in lower case, as only the name is folded.
        if (lowered.size() > ext.size() && lowered.ends_with(ext)) return true;
    }
    return false;
}

bool isIconName(std::string_view name) { return hasExtension(name, {".png", ".svg", ".svgz", ".xpm"}); }

}  // namespace

bool DesktopAppFiles::Located::isRegular() const { return S_ISREG(status.st_mode); }

FileIdentity DesktopAppFiles::Located::identity() const {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// st_blocks counts units of 512 bytes whatever the file system's block size, so this is the space
// taken on disk and not the file's length: 8 blocks are 4096 bytes.
std::int64_t DesktopAppFiles::Located::bytes() const { return static_cast<std::int64_t>(status.st_blocks) * 512; }

// Tries the places in order and returns the first in which the file is found; any failure just
// moves on to the next place. With the anchor /home/u and the folder /home/u/.local/bin, the path
// /home/u/.local/bin/x becomes .local/bin/x relative to the anchor.
std::optional<DesktopAppFiles::Located> DesktopAppFiles::locate(const Path& path, const std::vector<Place>& places) {
    for (const Place& place : places) {
        const fs::path anchor = tidy(place.anchor);
        const fs::path folder = tidy(place.folder);
        const auto inFolder = plainBelow(path, folder);
        if (!inFolder) continue;
        // plainBelow refuses equal paths, so a folder that is its own anchor is handled first. The
        // "/" stands for failure, as a valid part is relative.
        const fs::path folderPart = folder == anchor ? fs::path() : plainBelow(folder, anchor).value_or(fs::path("/"));
        if (folderPart.is_absolute()) continue;  // a place whose folder is not below its anchor
        const fs::path relative = folderPart / *inFolder;
        UniqueFd anchorFd(::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!anchorFd) continue;
        auto held = BeneathRoot::openFolder(anchorFd.get(), relative.parent_path());
        if (!held) continue;
        Located out;
        out.name = relative.filename().string();
        // The status is that of the directory entry itself, so a symbolic link in the last
        // position is seen as a link and refused instead of being followed.
        if (::fstatat(held->get(), out.name.c_str(), &out.status, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISLNK(out.status.st_mode)) {
            continue;
        }
        out.path = anchor / relative;
        out.anchor = anchor;
        out.relative = relative;
        // With the folder held open, later access by name stays in this very folder even if its
        // path is renamed or replaced meanwhile.
        out.folder = std::move(*held);
        return out;
    }
    return std::nullopt;
}

// Gives the home for a folder at or below it, the folder itself elsewhere, and an empty path when
// it is too broad. For the home /home/u, /home/u/Downloads gives /home/u, /mnt/data/apps gives
// itself, and both /mnt and /home give nothing.
DesktopAppFiles::Path DesktopAppFiles::anchorFor(const Path& homeFolder, const Path& folder) {
    const std::string home = Paths::standardize(homeFolder.native());
    const std::string f = Paths::standardize(folder.native());
    if (!home.empty() && home != "/" && Paths::isAtOrBelow(f, home)) return Path(home);
    // The root, a folder directly below it ("/etc", "/media") or one above
    // the home anchors nothing: an app's name would otherwise reach the
    // system's or the user's own folders.
    if (!f.starts_with("/") || f == "/" || Paths::parent(f) == "/" || (!home.empty() && Paths::isAtOrBelow(home, f)))
        return {};
    return Path(f);
}

DesktopAppFiles::Path DesktopAppFiles::dataHome(const Environment& env) { return env.inHome(".local/share"); }

std::vector<DesktopAppFiles::Place> DesktopAppFiles::imagePlaces(const Environment& env) {
    std::vector<Place> out;
    // These two are anchored at the home directly; a downloads folder may lie outside it and so
    // needs anchorFor.
    for (const char* sub : {"Applications", ".local/bin"}) out.push_back({env.home, env.home / sub});
    // Images are downloaded, and stay, in the desktop's downloads folder as
    // well as in the Mac's ("Téléchargements" beside "Downloads").
    for (const Path& folder : UserFolders::places(env, {UserFolders::Kind::download}))
        out.push_back({anchorFor(env.home, folder), folder});
    return out;
}

DesktopAppFiles::Place DesktopAppFiles::entryPlace(const Environment& env) {
    const Path data = dataHome(env);
    return {anchorFor(env.home, data), data / "applications"};
}

DesktopAppFiles::Place DesktopAppFiles::iconPlace(const Environment& env, const Path& dataDir) {
    return {anchorFor(env.home, dataDir), dataDir / "icons"};
}

bool DesktopAppFiles::isAppImage(const Located& file) {
    if (!file.isRegular()) return false;
    if (hasExtension(file.name, {".appimage"})) return true;
    // An image without the extension is known by its first bytes: the ELF mark at 0 to 3 and "AI"
    // with the value 2 at 8 to 10, which is why 11 bytes are needed. A shorter file fails the size
    // test before substr could be asked for bytes it lacks.
    const auto head = RegularFile::headAt(file.folder.get(), file.name, 11);
    return head && head->size() == 11 && head->starts_with("\177ELF") && head->substr(8) == "AI\2";
}

std::optional<DesktopAppFiles::Located> DesktopAppFiles::appImage(const Environment& env, const Path& path) {
    auto located = locate(path, imagePlaces(env));
    if (!located || !isAppImage(*located)) return std::nullopt;
    return located;
}

bool DesktopAppFiles::isIcon(const Located& file) { return file.isRegular() && isIconName(file.name); }

std::vector<DesktopAppFiles::Path> DesktopAppFiles::themeIconNames(const std::string& icon) {
    std::vector<Path> out;
    // An icon name is one plain file name of the theme.
    if (icon.empty() || icon.find('/') != std::string::npos || icon == "." || icon == "..") return out;
    static const std::array<const char*, 7> sizes = {"256x256", "192x192", "128x128", "96x96",
                                                     "72x72",   "64x64",   "scalable"};
    // Seven sizes with two extensions give 14 candidates, relative to an icons folder; for "foo"
    // the first is hicolor/256x256/apps/foo.png.
    for (const char* size : sizes) {
        for (const char* ext : {".png", ".svg"}) out.push_back(Path("hicolor") / size / "apps" / (icon + ext));
    }
    return out;
}

// Collects every icon file of the app in the user's own icons folder, not just the best one. An
// absolute icon path stands alone and is dropped if it lies outside that folder.
std::vector<DesktopAppFiles::Located> DesktopAppFiles::userIcons(const DesktopApp& app, const Environment& env) {
    std::vector<Located> out;
    const Place place = iconPlace(env, dataHome(env));
    const auto take = [&](const Path& p) {
        if (auto located = locate(p, {place}); located && isIcon(*located)) out.push_back(std::move(*located));
    };
    if (app.icon.starts_with("/")) {
        take(Path(app.icon));
        return out;
    }
    for (const Path& name : themeIconNames(app.icon)) take(place.folder / name);
    return out;
}

std::optional<DesktopAppFiles::Path> DesktopAppFiles::displayIcon(const DesktopApp& app,
                                                                  const std::vector<Path>& dataDirs) {
    // stat follows links, unlike locate, so an icon that is a link to a regular file can be shown.
    const auto shown = [](const Path& p) {
        struct stat st {};
        return isIconName(p.filename().native()) && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    if (app.icon.starts_with("/")) {
        for (const Path& dir : dataDirs) {
            for (const char* folder : {"icons", "pixmaps"}) {
                // An absolute path from the desktop entry is accepted only inside the icons or
                // pixmaps folder of one of the data folders.
                if (plainBelow(Path(app.icon), tidy(dir / folder)) && shown(app.icon)) return Path(app.icon);
            }
        }
        return std::nullopt;
    }
    if (app.icon.empty() || app.icon.find('/') != std::string::npos || app.icon.starts_with(".")) return std::nullopt;
    // An Icon key written with its extension names the file itself.
    const std::string bare = isIconName(app.icon) ? Paths::stem(app.icon) : app.icon;
    // Largest first; a scalable icon draws as well as the large ones, and
    // better than the small sizes many programs ship alone.
    static const std::array<const char*, 12> sizes = {"256x256",  "192x192", "128x128", "96x96", "72x72", "64x64",
                                                      "scalable", "48x48",   "32x32",   "24x24", "22x22", "16x16"};
    // The data folder outranks the theme, and the theme outranks the size: a 16x16 hicolor icon in
    // the first folder wins over a 256x256 one in the second.
    for (const Path& dir : dataDirs) {
        // hicolor, the theme every icon must be in, then the others.
        std::vector<Path> themes = {dir / "icons/hicolor"};
        std::error_code ec;
        std::vector<Path> others;
        // With the error code a missing or unreadable icons folder ends the loop instead of
        // throwing, and the themes listed so far are still searched.
        for (fs::directory_iterator it(dir / "icons", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name != "hicolor" && !name.starts_with(".")) others.push_back(it->path());
        }
        // Directory order is unspecified; sorting keeps the choice of icon the same from run to
        // run.
        std::ranges::sort(others);
        themes.insert(themes.end(), others.begin(), others.end());
        for (const Path& theme : themes) {
            for (const char* size : sizes) {
                for (const char* ext : {".png", ".svg"}) {
                    if (const Path p = theme / size / "apps" / (bare + ext); shown(p)) return p;
                }
            }
        }
    }
    // The old place for icons outside any theme.
    for (const Path& dir : dataDirs) {
        // A name written with its extension is tried as it stands before the others: "foo.xpm" is
        // looked for first, then foo.png and foo.svg. Bare names find .xpm files only here, since
        // the themes are searched for .png and .svg alone.
        if (const Path p = dir / "pixmaps" / app.icon; isIconName(app.icon) && shown(p)) return p;
        for (const char* ext : {".png", ".svg", ".xpm"}) {
            if (const Path p = dir / "pixmaps" / (bare + ext); shown(p)) return p;
        }
    }
    return std::nullopt;
}

}  // namespace tessary
