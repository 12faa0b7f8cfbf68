/*
 * Moves an app's leftover folder and its image to the Trash while the folders around them are
 * swapped or the image is replaced. The identity taken at the scan is passed to move(), which has
 * to report "changed" whenever the path no longer leads to that item. A callback at the hand-over
 * lets a test interfere at the last moment, after move() has begun. Each round also checks that
 * the user's files of the same names are intact.
 */
#include "core/apps/DesktopAppTrash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessary {
namespace DesktopAppTrashTest {

namespace fs = std::filesystem;
using Kind = DesktopAppTrash::Outcome::Kind;

// Uses lstat, so a link is identified as itself and not as its target. EXPECT is used because
// gtest's ASSERT macros cannot stand in a function that returns a value.
FileIdentity identityOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {st.st_dev, st.st_ino};
}

// A leftover folder and an image of an app, and the user's own folders of the
// same names elsewhere in the home folder, where a swapped folder would lead.
struct Home {
    // Declared first because the paths below are built from it in member order; it is also
    // destroyed last.
    test::TempDir t;
    fs::path home = t / "home";
    fs::path leftover = t.write("home/.config/Tool/tool.conf", "the app's").parent_path();
    fs::path image = t.write("home/Applications/Tool.AppImage", std::string(8192, 'i'));
    fs::path outsideLeftover = t.write("home/Documents/config/Tool/tool.conf", "the user's").parent_path();
    fs::path outsideImage = t.write("home/Documents/apps/Tool.AppImage", "the user's");

    // Puts a link to `to` where `folder` was, the folder itself beside it.
    void swap(const fs::path& folder, const fs::path& to) const {
        // The rename has to come first, as a link cannot be created over an existing path. After
        // swapping .config for Documents/config, home/.config/Tool leads to the user's own
        // Documents/config/Tool, while the app's folder lies in .config-moved.
        fs::rename(folder, folder.string() + "-moved");
        fs::create_symlink(to, folder);
    }
};

TEST(DesktopAppTrashTest, AnItemGoesFromItsHeldFolderOnlyWhileItIsTheOneFound) {
    struct Row {
        std::string name;
        bool image;  // else the leftover folder
        // Runs before the move (after the scan) and at the hand-over.
        std::function<void(const Home&)> before;
        std::function<void(const Home&)> atHandOver;
        Kind expected;
    };
    const auto none = [](const Home&) {};
    const std::vector<Row> rows = {
        {"sound leftover", false, none, none, Kind::trashed},
        {"sound image", true, none, none, Kind::trashed},
        {"leftover's parent swapped at the hand-over", false, none,
         [](const Home& h) { h.swap(h.home / ".config", h.home / "Documents/config"); }, Kind::changed},
        {"image's folder swapped at the hand-over", true, none,
         [](const Home& h) { h.swap(h.home / "Applications", h.home / "Documents/apps"); }, Kind::changed},
        {"leftover's parent swapped since the scan", false,
         [](const Home& h) { h.swap(h.home / ".config", h.home / "Documents/config"); }, none, Kind::changed},
        {"image's folder swapped since the scan", true,
         [](const Home& h) { h.swap(h.home / "Applications", h.home / "Documents/apps"); }, none, Kind::changed},
        {"image replaced since the scan", true,
         [](const Home& h) {
             // The old image is renamed, not deleted, so its inode stays in use and the new file
             // cannot be given the same number.
             fs::rename(h.image, h.home / "Applications/old");
             h.t.write("home/Applications/Tool.AppImage", "another");
         },
         none, Kind::changed},
        {"image replaced by a link since the scan", true,
         [](const Home& h) {
             fs::remove(h.image);
             fs::create_symlink(h.outsideImage, h.image);
         },
         none, Kind::changed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh home for each row, since the swaps and moves leave the previous one altered.
        Home h;
        const fs::path item = row.image ? h.image : h.leftover;
        const FileIdentity scanned = identityOf(item);
        // Measured before the move, while the path still exists. st_blocks counts units of 512
        // bytes, so this is the space on disk, not the file's length.
        const std::int64_t bytes = [&] {
            struct stat st {};
            ::lstat(item.c_str(), &st);
            return static_cast<std::int64_t>(st.st_blocks) * 512;
        }();
        row.before(h);
        const auto went = DesktopAppTrash::move(item, h.home, scanned, {}, [&] { row.atHandOver(h); });
        EXPECT_EQ(went.kind, row.expected);
        // Nothing of the user's moved, whatever happened.
        EXPECT_EQ(test::readFile(h.outsideLeftover / "tool.conf"), "the user's");
        EXPECT_EQ(test::readFile(h.outsideImage), "the user's");
        if (row.expected == Kind::trashed) {
            // symlink_status does not follow links, so even a dangling link left at the path would
            // count as still there.
            EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
            // Only the image reports freed bytes; a trashed folder is expected to report 0.
            EXPECT_EQ(went.freed, row.image ? bytes : 0);
        } else {
            EXPECT_EQ(went.freed, 0);
        }
    }
}

TEST(DesktopAppTrashTest, ARefusingTrashAndAFileWithOtherNames) {
    Home h;
    const FileIdentity scanned = identityOf(h.image);
    const auto refuse = [](int, const std::string&, dev_t, ino_t, const fs::path& p) -> std::expected<void, Error> {
        return std::unexpected(Error::fromErrno(EACCES, "refused", p.string()));
    };
    EXPECT_EQ(DesktopAppTrash::move(h.image, h.home, scanned, refuse).kind, Kind::failed);
    EXPECT_TRUE(fs::exists(h.image));
    // Another name keeps the bytes: nothing is freed.
    fs::create_hard_link(h.image, h.home / "Applications/again");
    // The second name leaves device and inode unchanged, so the identity scanned earlier still
    // matches.
    const auto went = DesktopAppTrash::move(h.image, h.home, scanned);
    EXPECT_EQ(went.kind, Kind::trashed);
    EXPECT_EQ(went.freed, 0);
    EXPECT_EQ(DesktopAppTrash::identityFromText("12:34"), (FileIdentity{12, 34}));
    // Both numbers must be present, with nothing after them and no sign; a partly readable text
    // gives no identity at all.
    for (const char* bad : {"", "12", ":34", "12:", "a:1", "1:2:3", "-1:2"}) {
        EXPECT_EQ(DesktopAppTrash::identityFromText(bad), std::nullopt) << bad;
    }
}

}  // namespace DesktopAppTrashTest
}  // namespace tessary
