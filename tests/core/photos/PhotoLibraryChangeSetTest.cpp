#include "core/photos/PhotoLibraryChangeSet.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "support/MountNamespace.h"

namespace tessary {
namespace PhotoLibraryChangeSetTest {
namespace fs = std::filesystem;
using test::idNamed;
using test::LibraryFixture;
using test::makeScene;

std::uint64_t inodeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A library sub-folder swapped for a link to a folder outside, after the
// photo to delete was checked and before it leaves: nothing outside goes to
// the Trash, the change fails and the photo stays.
TEST(PhotoLibraryChangeSet, AFolderSwappedForALinkAfterTheCheckTakesNothingOutside) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    const fs::path photo = f.writeJpeg("trip/a.jpg", makeScene(21));
    const fs::path outside = LibraryFixture::home().path() / ("outside-" + f.root().filename().string());
    fs::create_directories(outside);
    fs::copy_file(photo, outside / "a.jpg");
    auto options = f.options();
    options.fault = [&](std::string_view step) -> std::optional<Error> {
        if (step == "placed") {
            fs::rename(f.root() / "trip", f.root() / "trip.moved");
            fs::create_directory_symlink(outside, f.root() / "trip");
        }
        return std::nullopt;
    };
    PhotoFolderLibrary lib(options);
    const std::string id = idNamed(lib.fetchAssets(), "a.jpg");
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(lib.performChanges({{}, {id}}));
    EXPECT_TRUE(fs::exists(outside / "a.jpg"));
    EXPECT_TRUE(fs::exists(f.root() / "trip.moved/a.jpg"));
    EXPECT_TRUE(lib.recentlyDeleted().empty());
}

// A library on a volume of its own has its files trashed in that volume's
// Trash. When the index cannot be saved, the undo finds the photo there and
// puts it back, and the replacement's new copy goes.
TEST(PhotoLibraryChangeSet, TheUndoFindsThePhotoInItsVolumesTrash) {
    LibraryFixture f;
    const fs::path volume = LibraryFixture::home().path() / ("volume-" + f.root().filename().string());
    fs::create_directories(volume);
    const fs::path prepared = LibraryFixture::home().write("prepared-" + volume.filename().string() + ".heic", "new");
    const int rc = test::inOwnMountNamespace([&] {
        if (::mount("tessary-test", volume.c_str(), "tmpfs", 0, nullptr) != 0) return test::kNoMountNamespace;
        const fs::path root = volume / "Pictures";
        fs::create_directories(root);
        auto bytes = test::slurp(f.writeJpeg("original.jpg", makeScene(22)));
        std::ofstream(root / "original.jpg", std::ios::binary) << bytes;
        const std::uint64_t inode = inodeOf(root / "original.jpg");
        auto options = f.options();
        options.root = root;
        // What the Trash does with a file on another volume.
        const fs::path volumeTrash = volume / (".Trash-" + std::to_string(::getuid()));
        options.moveToTrash = [&](const fs::path& entry, const fs::path& from) -> std::expected<void, Error> {
            fs::create_directories(volumeTrash / "files");
            fs::create_directories(volumeTrash / "info");
            const std::string name = entry.filename().string();
            std::ofstream(volumeTrash / "info" / (name + ".trashinfo")) << "[Trash Info]\nPath=" << from.string();
            fs::rename(entry, volumeTrash / "files" / name);
            return {};
        };
        options.fault = [](std::string_view step) -> std::optional<Error> {
            return step == "commit" ? std::optional(Error::other("the index cannot be saved")) : std::nullopt;
        };
        PhotoFolderLibrary lib(options);
        const auto refs = lib.fetchAssets();
        if (refs.size() != 1) return 10;
        PhotoChangeSet change;
        change.creations.push_back({prepared, "replacement.heic", std::nullopt, std::nullopt, false});
        change.deletions.push_back(refs.front().localIdentifier);
        if (lib.performChanges(change)) return 11;
        if (inodeOf(root / "original.jpg") != inode) return 12;
        if (fs::exists(root / "replacement.heic")) return 13;
        if (!fs::is_empty(volumeTrash / "files") || !fs::is_empty(volumeTrash / "info")) return 14;
        return lib.fetchAssets().size() == 1 ? 0 : 15;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

// A crash in the middle of a change left a staged copy of a new file and a
// photo caught on its way to the Trash: the next run removes the copy and
// puts the photo back, with its identifier.
TEST(PhotoLibraryChangeSet, WhatACrashLeftIsSetRightByTheNextRun) {
    LibraryFixture f;
    f.writeJpeg("kept.jpg", makeScene(23));
    f.writeJpeg("trip/caught.jpg", makeScene(24));
    std::string caught;
    {
        PhotoFolderLibrary lib(f.options());
        caught = idNamed(lib.fetchAssets(), "caught.jpg");
        ASSERT_FALSE(caught.empty());
    }
    const fs::path staged = f.writeBytes(".tessary-staged-1D7C0B0E-0000-4000-8000-000000000000", "copy");
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, staged.c_str(), hourAgo, 0), 0);
    const fs::path fresh = f.writeBytes(".tessary-staged-2D7C0B0E-0000-4000-8000-000000000000", "in use");
    const fs::path waiting = f.root() / ".tessary-trashing-3D7C0B0E-0000-4000-8000-000000000000";
    fs::create_directories(waiting);
    fs::rename(f.root() / "trip/caught.jpg", waiting / "caught.jpg");

    PhotoFolderLibrary next(f.options());
    EXPECT_EQ(idNamed(next.fetchAssets(), "caught.jpg"), caught);
    EXPECT_TRUE(fs::exists(f.root() / "trip/caught.jpg"));
    EXPECT_FALSE(fs::exists(waiting));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::exists(fresh));
}

}  // namespace PhotoLibraryChangeSetTest
}  // namespace tessary
