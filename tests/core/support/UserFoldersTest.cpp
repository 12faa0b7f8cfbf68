#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Environment.h"
#include "core/support/UserFolders.h"
#include "support/TempDir.h"

namespace tessary {
namespace UserFoldersTest {

namespace fs = std::filesystem;
using Kind = UserFolders::Kind;

// What the desktop writes, and what it must not be taken for: a folder set
// to the home ("none"), a relative or climbing path, an unknown variable.
TEST(UserFoldersTest, ReadsTheFoldersTheDesktopNamesAndNothingElse) {
    test::TempDir t;
    const fs::path home = t / "home";
    t.write("config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME\"\n"
            "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
            "XDG_DOCUMENTS_DIR=\"/data/Dokumente/\"\n"
            "XDG_MUSIC_DIR=\"Musik\"\n"
            "XDG_PICTURES_DIR=\"$HOME/../other\"\n"
            "  XDG_VIDEOS_DIR=\"$HOME/Vidéos\"  \r\n"
            "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
            "XDG_TEMPLATES_DIR=\"/\"\n"
            "XDG_OTHER_DIR=\"$HOME/Other\"\n");
    const auto folders = UserFolders::read(home, t / "config");
    const std::vector<UserFolders::Folder> expected = {
        {Kind::download, home / "Téléchargements"},
        {Kind::documents, "/data/Dokumente"},
        {Kind::videos, home / "Filme"},
    };
    EXPECT_EQ(folders, expected);

    Environment env;
    env.home = home;
    env.configHome = t / "config";
    EXPECT_EQ(UserFolders::folder(env, Kind::download), home / "Téléchargements");
    EXPECT_EQ(UserFolders::folder(env, Kind::desktop), home / "Desktop");
    EXPECT_EQ(UserFolders::folder(env, Kind::pictures), home / "Pictures");
    // The Mac's name first, then the desktop's where it is another.
    const std::vector<fs::path> places = UserFolders::places(env, {Kind::videos, Kind::download, Kind::music});
    const std::vector<fs::path> expectedPlaces = {home / "Movies",    home / "Filme",           home / "Videos",
                                                  home / "Downloads", home / "Téléchargements", home / "Music"};
    EXPECT_EQ(places, expectedPlaces);
}

// Every form a shell sourcing the file reads, as the desktop's own readers
// take it: each value is the folder the shell would give, or none.
TEST(UserFoldersTest, ReadsEachFormTheShellReads) {
    test::TempDir t;
    const fs::path home = t / "home";
    struct Row {
        std::string line;
        std::optional<fs::path> folder;
    };
    const std::vector<Row> rows = {
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/Stuff")x", home / "Stuff"},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME//Stuff/")x", home / "Stuff"},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/a//b///")x", home / "a/b"},
        {R"x(XDG_PUBLICSHARE_DIR=$HOME/Stuff)x", home / "Stuff"},
        {R"x(XDG_PUBLICSHARE_DIR='$HOME/Stuff')x", home / "Stuff"},
        {R"x(XDG_PUBLICSHARE_DIR="${HOME}/Stuff")x", home / "Stuff"},
        {R"x(XDG_PUBLICSHARE_DIR=${HOME}/Stuff/)x", home / "Stuff"},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME"/Stuff)x", home / "Stuff"},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/Mes documents")x", home / "Mes documents"},
        {R"x(XDG_PUBLICSHARE_DIR=$HOME/Mes\ documents)x", home / "Mes documents"},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/a \"b\"")x", home / "a \"b\""},
        {R"x(XDG_PUBLICSHARE_DIR='/srv/share')x", fs::path("/srv/share")},
        {R"x(XDG_PUBLICSHARE_DIR=/srv//share/)x", fs::path("/srv/share")},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/Stuff"   # a comment)x", home / "Stuff"},
        {R"x(export XDG_PUBLICSHARE_DIR="$HOME/Stuff")x", home / "Stuff"},
        {R"x(XDG_PUBLICSHARE_DIR = "$HOME/Stuff")x", home / "Stuff"},
        {"\tXDG_PUBLICSHARE_DIR=\"$HOME/Stuff\"\r", home / "Stuff"},
        // The home itself: the desktop's "no such folder".
        {R"x(XDG_PUBLICSHARE_DIR="$HOME")x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/")x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR=${HOME})x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR='$HOME//')x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="/")x", std::nullopt},
        // Forms that name no folder, or another than they read as.
        {R"x(# XDG_PUBLICSHARE_DIR="$HOME/Stuff")x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="Stuff")x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="$HOMEY/Stuff")x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="$USER/Stuff")x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="$(id -un)")x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR=`pwd`)x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/Stuff)x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR=$HOME/a b)x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/../other")x", std::nullopt},
        {R"x(XDG_PUBLICSHARE_DIR="$HOME/./Stuff")x", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        t.write("config/user-dirs.dirs", row.line + "\n");
        const auto folders = UserFolders::read(home, t / "config");
        EXPECT_EQ(UserFolders::find(folders, Kind::publicShare), row.folder);
        EXPECT_LE(folders.size(), 1u);
    }
}

// A localised home still holds the English folders it had before:
// "Videos" is looked at beside "Vidéos" and the Mac's "Movies".
TEST(UserFoldersTest, PlacesKeepTheEnglishFoldersBesideLocalisedOnes) {
    test::TempDir t;
    const fs::path home = t / "home";
    t.write("home/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Vidéos\"\nXDG_PICTURES_DIR=\"$HOME/Images\"\n");
    Environment env;
    env.home = home;
    env.configHome = home / ".config";
    const std::vector<fs::path> expected = {home / "Movies", home / "Vidéos", home / "Videos", home / "Pictures",
                                            home / "Images"};
    EXPECT_EQ(UserFolders::places(env, {Kind::videos, Kind::pictures}), expected);
}

TEST(UserFoldersTest, AFileThatIsNoFileNamesNone) {
    test::TempDir t;
    fs::create_directories(t / "config/user-dirs.dirs");
    EXPECT_TRUE(UserFolders::read(t / "home", t / "config").empty());
    fs::remove(t / "config/user-dirs.dirs");
    t.write("config/user-dirs.dirs", std::string(200 * 1024, '#'));
    EXPECT_TRUE(UserFolders::read(t / "home", t / "config").empty());
    // A FIFO put there must not hold the reader.
    fs::remove(t / "config/user-dirs.dirs");
    ASSERT_EQ(::mkfifo((t / "config/user-dirs.dirs").c_str(), 0600), 0);
    EXPECT_TRUE(UserFolders::read(t / "home", t / "config").empty());
}

}  // namespace UserFoldersTest
}  // namespace tessary
