#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "core/rules/RuleLoader.h"
#include "core/scan/ScanStages.h"
#include "core/scan/UnknownLarge.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace UserFolderStagesTest {

namespace fs = std::filesystem;
using test::TempDir;

// The desktop's user folders under their localised names and ~/Videos are
// what the Mac's ~/Downloads, ~/Desktop and ~/Movies are to the stages that
// name those: a large download, a duplicate and a large film there are
// offered one file at a time, and none of the folders ever whole.
TEST(UserFolderStages, LocalisedFoldersAndVideosAreLookedIntoFileByFile) {
    TempDir t;
    const fs::path home = t / "home";
    t.write("home/.config/user-dirs.dirs",
            "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    test::allocate(t, "home/Téléchargements/distro.iso", 300 * test::kMiB);
    test::allocate(t, "home/Téléchargements/setup.bin", 60 * test::kMiB);
    test::allocate(t, "home/Bureau/setup copy.bin", 60 * test::kMiB);
    test::allocate(t, "home/Videos/film.mkv", 600 * test::kMiB);
    test::allocate(t, "home/Videos/clip.mp4", 64 * test::kMiB);

    ScanContext c = test::ruleContext(t, RuleLoader::shared());
    c.env.configHome = home / ".config";
    for (const char* tool : {"git", "codesign", "simctl", "journalctl", "flatpak", "snap"})
        c.env.tools[tool] = t / "none";

    std::map<GroupKind, std::vector<std::string>> offered;
    for (const auto& g : scan(c, {})) {
        for (const auto& item : g.items) offered[g.kind].push_back(item.url.path.lexically_relative(home).string());
    }
    const auto has = [&](GroupKind kind, const std::string& rel) {
        return std::ranges::find(offered[kind], rel) != offered[kind].end();
    };
    EXPECT_TRUE(has(GroupKind::largeDownloads, "Téléchargements/distro.iso"));
    EXPECT_TRUE(has(GroupKind::duplicates, "Téléchargements/setup.bin") ||
                has(GroupKind::duplicates, "Bureau/setup copy.bin"));
    EXPECT_TRUE(has(GroupKind::unknownLarge, "Videos/film.mkv"));
    for (const auto& [kind, items] : offered) {
        for (const std::string& rel : items) {
            for (const char* folder : {"Téléchargements", "Bureau", "Videos", "."})
                EXPECT_NE(rel, folder) << "offered whole in group " << static_cast<int>(kind);
        }
    }

    const auto known = knownTopLevel(c.env);
    for (const char* name : {"Téléchargements", "Bureau", "Videos", "Downloads", "Movies"})
        EXPECT_TRUE(known.contains(name)) << name;
}

}  // namespace UserFolderStagesTest
}  // namespace tessary::ScanEngine
