#include "core/apps/DesktopAppFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessary {
namespace DesktopAppFilesTest {

namespace fs = std::filesystem;
using DesktopAppFiles::Place;

TEST(DesktopAppFilesTest, AFileIsReachedBelowItsPlaceOnlyThroughRealFolders) {
    test::TempDir t;
    const fs::path home = t / "home";
    t.write("home/Applications/sub/Tool.AppImage", "image");
    t.write("home/Documents/Other.AppImage", "other");
    t.write("outside/Far.AppImage", "far");
    fs::create_symlink(home / "Documents", home / "Applications/linked");
    fs::create_symlink(home / "Documents/Other.AppImage", home / "Applications/Link.AppImage");
    const std::vector<Place> places = {{home, home / "Applications"}};

    const auto found = DesktopAppFiles::locate(home / "Applications/sub/Tool.AppImage", places);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isRegular());
    EXPECT_EQ(found->relative, fs::path("Applications/sub/Tool.AppImage"));
    EXPECT_EQ(found->name, "Tool.AppImage");
    struct stat st {};
    ASSERT_EQ(::lstat((home / "Applications/sub/Tool.AppImage").c_str(), &st), 0);
    EXPECT_EQ(found->identity(), (FileIdentity{st.st_dev, st.st_ino}));
    EXPECT_EQ(found->bytes(), static_cast<std::int64_t>(st.st_blocks) * 512);
    // A folder is found as a folder: the caller judges its kind.
    ASSERT_TRUE(DesktopAppFiles::locate(home / "Applications/sub", places));
    EXPECT_FALSE(DesktopAppFiles::locate(home / "Applications/sub", places)->isRegular());

    for (const fs::path& p : {
             home / "Applications/../Documents/Other.AppImage",
             home / "Applications/./sub/Tool.AppImage",
             home / "Applications/linked/Other.AppImage",
             home / "Applications/Link.AppImage",
             home / "Documents/Other.AppImage",
             t / "outside/Far.AppImage",
             home / "Applications",
             fs::path("Applications/sub/Tool.AppImage"),
             home / "Applications/sub/",
         }) {
        EXPECT_FALSE(DesktopAppFiles::locate(p, places)) << p;
    }
    // The place's folder itself is reached from the anchor without a link.
    fs::rename(home / "Applications", home / "Moved");
    fs::create_symlink(home / "Moved", home / "Applications");
    EXPECT_FALSE(DesktopAppFiles::locate(home / "Applications/sub/Tool.AppImage", places));
}

// An image downloaded into the desktop's downloads folder under its own
// name ("Téléchargements") is found as one in ~/Downloads is.
TEST(DesktopAppFilesTest, AnImageInTheDesktopsDownloadsFolderIsFound) {
    test::TempDir t;
    Environment env;
    env.home = t / "home";
    const fs::path image = t.write("home/Téléchargements/Tool-1.0.AppImage", "image");
    EXPECT_FALSE(DesktopAppFiles::appImage(env, image));
    t.write("home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
    const auto found = DesktopAppFiles::appImage(env, image);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->relative, fs::path("Téléchargements/Tool-1.0.AppImage"));
}

// A folder outside the home anchors itself, but never the root, a folder
// directly below it or one holding the home: an app named "etc" or "media"
// would otherwise reach the system's folders from there.
TEST(DesktopAppFilesTest, NeitherTheRootNorItsFoldersNorTheHomesParentsAnchorAnything) {
    const fs::path home = "/home/ana";
    EXPECT_EQ(DesktopAppFiles::anchorFor(home, "/home/ana/.cache"), home);
    EXPECT_EQ(DesktopAppFiles::anchorFor(home, "/srv/xdg/cache"), "/srv/xdg/cache");
    for (const char* folder : {"/", "/media", "/etc/", "/home", "relative/cache"})
        EXPECT_EQ(DesktopAppFiles::anchorFor(home, folder), fs::path()) << folder;
}

TEST(DesktopAppFilesTest, IconsComeFromTheHicolorThemeBetween64And256Pixels) {
    test::TempDir t;
    Environment env;
    env.home = t / "home";
    env.dataHome = t / "home/.local/share";
    const fs::path exports = env.home / ".local/share/flatpak/exports/share";
    const fs::path theme = exports / "icons/hicolor";
    for (const char* size : {"32x32", "64x64", "128x128", "512x512", "scalable"}) {
        t.write(fs::relative(
                    theme / size / "apps" / (std::string("org.example.Paint") + (size[0] == 's' ? ".svg" : ".png")),
                    t.path())
                    .string(),
                "i");
    }
    DesktopApp paint;
    paint.kind = DesktopAppKind::flatpak;
    paint.icon = "org.example.Paint";
    const std::vector<fs::path> dataDirs = {env.dataHome, exports};
    EXPECT_EQ(DesktopAppFiles::displayIcon(paint, dataDirs), theme / "128x128/apps/org.example.Paint.png");
    // Flatpak exports its icons as links: shown, as long as they lead to an
    // image file.
    fs::remove(theme / "128x128/apps/org.example.Paint.png");
    t.write("home/.local/share/flatpak/app/org.example.Paint/icon.png", "i");
    fs::create_symlink(env.home / ".local/share/flatpak/app/org.example.Paint/icon.png",
                       theme / "128x128/apps/org.example.Paint.png");
    EXPECT_EQ(DesktopAppFiles::displayIcon(paint, dataDirs), theme / "128x128/apps/org.example.Paint.png");
    // Never a FIFO, a folder or a file outside the icon themes.
    fs::remove_all(theme);
    fs::create_directories(theme / "256x256/apps/org.example.Paint.png");
    fs::create_directories(theme / "128x128/apps");
    ASSERT_EQ(::mkfifo((theme / "128x128/apps/org.example.Paint.png").c_str(), 0600), 0);
    EXPECT_EQ(DesktopAppFiles::displayIcon(paint, dataDirs), std::nullopt);
    DesktopApp outside;
    outside.icon = t.write("home/Documents/photo.png", "png").string();
    EXPECT_EQ(DesktopAppFiles::displayIcon(outside, dataDirs), std::nullopt);
    outside.icon = (exports / "icons/../../../../../Documents/photo.png").string();
    EXPECT_EQ(DesktopAppFiles::displayIcon(outside, dataDirs), std::nullopt);

    // The user's own icons, those that go with the app, are of the data home.
    DesktopApp tool;
    tool.icon = "tool";
    t.write("home/.local/share/icons/hicolor/256x256/apps/tool.png", "i");
    t.write("home/.local/share/icons/hicolor/scalable/apps/tool.svg", "i");
    t.write("home/.local/share/icons/hicolor/32x32/apps/tool.png", "i");
    std::vector<fs::path> icons;
    for (const auto& icon : DesktopAppFiles::userIcons(tool, env)) icons.push_back(icon.path);
    EXPECT_EQ(icons, (std::vector<fs::path>{env.dataHome / "icons/hicolor/256x256/apps/tool.png",
                                            env.dataHome / "icons/hicolor/scalable/apps/tool.svg"}));
    tool.icon = "../../secret";
    EXPECT_TRUE(DesktopAppFiles::userIcons(tool, env).empty());
    EXPECT_TRUE(DesktopAppFiles::themeIconNames("..").empty());
}

}  // namespace DesktopAppFilesTest
}  // namespace tessary
