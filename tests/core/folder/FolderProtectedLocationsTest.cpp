#include "core/folder/FolderProtectedLocations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace tessary {
namespace FolderProtectedLocationsTest {

namespace fs = std::filesystem;

// The home and the program's folders are refused whole under whatever path
// reaches them (a link here standing for a bind mount, which no path
// resolution sees through); the folders inside them may be picked.
TEST(FolderProtectedLocations, TheHomeAtAnotherPathIsStillTheHome) {
    test::TempDir t;
    const fs::path home = t.mkdir("home");
    t.mkdir("home/Trip");
    t.mkdir("home/.cache");
    fs::create_directory_symlink(home, t / "home-again");
    fs::create_directory_symlink(home / ".cache", t / "cache-again");
    const FolderProtectedLocations places(home.string(), (home / ".config").string(), (home / ".cache").string(),
                                          (home / ".local/share").string());
    EXPECT_TRUE(places.contains(home.string()));
    EXPECT_TRUE(places.contains((t / "home-again").string()));
    EXPECT_TRUE(places.contains((t / "home-again/").string()));
    EXPECT_TRUE(places.contains((t / "cache-again").string()));
    EXPECT_FALSE(places.contains((home / "Trip").string()));
    EXPECT_FALSE(places.contains((t / "home-again/Trip").string()));
    EXPECT_FALSE(places.contains(t.path().string() + "/missing"));
}

}  // namespace FolderProtectedLocationsTest
}  // namespace tessary
