#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <cerrno>
#include <cstdlib>

#include "support/TempDir.h"

namespace tessary {
namespace TrashTest {
namespace fs = std::filesystem;

// GLib reads HOME and XDG_DATA_HOME once per process, so every trash test of
// this process shares one fixture home. When something read them earlier the
// tests are skipped rather than run against the real home.
struct FixtureHome {
    test::TempDir dir;
    FixtureHome() {
        dir.mkdir("home/.local/share");
        ::setenv("HOME", (dir.path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / "home/.local/share").c_str(), 1);
    }
};

const test::TempDir& fixtureHome() {
    static FixtureHome home;
    return home.dir;
}

bool glibUsesFixture() {
    return fs::path(g_get_user_data_dir()) == fixtureHome().path() / "home/.local/share" &&
           fs::path(g_get_home_dir()) == fixtureHome().path() / "home";
}

TEST(Trash, MovesAFileAndAFolderIntoTheUsersTrash) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    auto file = t.write("home/Documents/report.txt", "content");
    t.write("home/Documents/folder/inner.txt", "x");

    ASSERT_TRUE(Trash::moveToTrash(file));
    ASSERT_TRUE(Trash::moveToTrash(t / "home/Documents/folder"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(t / "home/Documents/folder"));
    const fs::path trash = t / "home/.local/share/Trash";
    EXPECT_EQ(test::readFile(trash / "files/report.txt"), "content");
    EXPECT_TRUE(fs::exists(trash / "files/folder/inner.txt"));
    EXPECT_TRUE(fs::exists(trash / "info/report.txt.trashinfo"));
}

TEST(Trash, MovesALinkAsTheLink) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    auto target = t.write("home/target.txt", "stays");
    fs::create_symlink(target, t / "home/alias.txt");

    ASSERT_TRUE(Trash::moveToTrash(t / "home/alias.txt"));
    EXPECT_EQ(test::readFile(target), "stays");
    EXPECT_TRUE(fs::is_symlink(t / "home/.local/share/Trash/files/alias.txt"));
}

// An old photo leaves through a scratch folder of ours: "put back" must
// bring it back beside its replacement, not into the hidden folder.
TEST(Trash, AnEntryFromAScratchFolderIsRecordedAsComingFromItsOwnPlace) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    const auto held = t.write("home/Pictures/.scratch-1/my photo 100%.jpg", "old");
    t.write("home/Pictures/my photo 100%.jpg", "new");
    const auto other = t.write("home/Pictures/other.jpg", "other");

    ASSERT_TRUE(Trash::moveToTrashRestoringTo(held, t / "home/Pictures/my photo 100%.jpg"));
    ASSERT_TRUE(Trash::moveToTrash(other));
    const fs::path trash = t / "home/.local/share/Trash";
    EXPECT_EQ(test::readFile(trash / "files/my photo 100%.jpg"), "old");
    const std::string record = test::readFile(trash / "info/my photo 100%.jpg.trashinfo");
    EXPECT_NE(record.find("[Trash Info]\n"), std::string::npos);
    EXPECT_NE(record.find("\nPath=" + (t / "home/Pictures/my%20photo%20100%25.jpg").string() + "\n"), std::string::npos)
        << record;
    EXPECT_NE(record.find("\nDeletionDate="), std::string::npos);
    // A plain move keeps what GIO recorded.
    EXPECT_NE(test::readFile(trash / "info/other.jpg.trashinfo").find("Path=" + other.string()), std::string::npos);
}

TEST(Trash, AMissingEntryIsAFailure) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    auto r = Trash::moveToTrash(t / "home/not-there");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOENT);
    EXPECT_FALSE(Trash::moveToTrash("relative/path"));
}

}  // namespace TrashTest
}  // namespace tessary
