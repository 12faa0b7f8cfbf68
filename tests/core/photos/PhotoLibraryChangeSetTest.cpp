#include "core/photos/PhotoLibraryChangeSet.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "core/photos/PhotoCleaner.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "platform/Sha256.h"
#include "platform/Trash.h"
#include "support/BoundedRun.h"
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

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every entry below `folder` (folders too), as paths relative to it.
std::set<std::string> entriesBelow(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.insert(it->path().lexically_relative(folder).string());
    return out;
}

bool holdsAStageFolder(const fs::path& root) {
    return std::ranges::any_of(entriesBelow(root), [](const std::string& rel) {
        return fs::path(rel).filename().string().starts_with(".tessary-trashing-");
    });
}

// The path of the folder a descriptor holds, as the kernel names it.
fs::path folderOf(int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)); }

// A file made outside the library for a change to bring in, as the cleaner
// prepares one.
fs::path preparedFile(const LibraryFixture& f, const std::string& name, const std::string& bytes) {
    const fs::path file = LibraryFixture::home().mkdir("prepared-" + f.root().filename().string()) / name;
    writeFile(file, bytes);
    return file;
}

// The change that puts `file` in the place of the asset `id`.
PhotoChangeSet replacing(const std::string& id, const fs::path& file) {
    PhotoChangeSet change;
    change.creations.push_back({file, std::string(), std::nullopt, std::nullopt, false, id});
    change.deletions.push_back(id);
    return change;
}

// The identifier a fresh library gives the photo of that name.
std::string listedId(const LibraryFixture& f, std::string_view name) {
    PhotoFolderLibrary lib(f.options());
    return idNamed(lib.fetchAssets(), name);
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
        if (step == "staged") {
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

// The library folder, or the photo's own folder, swapped for a link at the
// moment the photo is handed to the Trash, the link leading to look-alikes of
// the photo, its folder and its stage folder (as a watcher of the library
// makes them): the photo used to be looked up again by path there, so an
// outside file went to the Trash, the delete counted it, and the photo stayed
// hidden in the stage folder. Now nothing outside moves, the delete says the
// photo changed, and the photo is back under its own name.
TEST(PhotoLibraryChangeSet, AFolderSwappedAtTheHandOverSendsNothingOutsideToTheTrash) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    for (const bool libraryFolder : {true, false}) {
        const std::string what = libraryFolder ? "library folder" : "photo's folder";
        LibraryFixture f;
        const fs::path photo = f.writeJpeg("trip/a.jpg", makeScene(25));
        const std::uint64_t inode = inodeOf(photo);
        const fs::path outside = LibraryFixture::home().path() / ("outside-" + f.root().filename().string());
        const fs::path swapped = libraryFolder ? f.root() : f.root() / "trip";
        const fs::path real = swapped.string() + ".real";
        auto options = f.options();
        options.moveToTrash = [&](int dirFd, const std::string& name, dev_t device, ino_t ino, const fs::path& from) {
            if (libraryFolder) {
                writeFile(outside / folderOf(dirFd).filename() / name, "outside");
                writeFile(outside / "trip" / name, "outside");
            } else {
                writeFile(outside / name, "outside");
            }
            fs::rename(swapped, real);
            fs::create_directory_symlink(outside, swapped);
            return Trash::moveToTrashAt(dirFd, name, device, ino, from);
        };
        PhotoFolderLibrary lib(options);
        const std::string id = idNamed(lib.fetchAssets(), "a.jpg");
        ASSERT_FALSE(id.empty());
        const auto trashedFiles = entriesBelow(f.trash() / "files");
        const auto trashedRecords = entriesBelow(f.trash() / "info");
        PhotoCleaner cleaner(lib);
        const auto out = cleaner.deleteAssets({id}, 0);
        fs::remove(swapped);
        fs::rename(real, swapped);

        ASSERT_TRUE(out) << what;
        EXPECT_EQ(out->deletedCount, 0) << what;
        EXPECT_EQ(out->failedCount, 1) << what;
        EXPECT_TRUE(out->changed) << what;
        EXPECT_TRUE(out->keptAs.empty()) << what;
        EXPECT_EQ(entriesBelow(f.trash() / "files"), trashedFiles) << what;
        EXPECT_EQ(entriesBelow(f.trash() / "info"), trashedRecords) << what;
        for (const auto& rel : entriesBelow(outside)) {
            if (fs::is_regular_file(outside / rel)) {
                EXPECT_EQ(test::slurp(outside / rel), "outside") << what << rel;
            }
        }
        EXPECT_EQ(inodeOf(f.root() / "trip/a.jpg"), inode) << what;
        EXPECT_EQ(entriesBelow(f.root()), (std::set<std::string>{"trip", "trip/a.jpg"})) << what;
        EXPECT_TRUE(lib.recentlyDeleted().empty()) << what;
    }
}

// A photo that cannot go back under its own name after a failed hand-over
// (the name was taken meanwhile, or its folder is gone) never stays hidden:
// it takes a free name beside it, or in the library folder, and the delete
// says where.
TEST(PhotoLibraryChangeSet, APhotoThatCannotGoBackUnderItsNameTakesAFreeOneAndTheOutcomeSaysWhere) {
    struct Case {
        const char* name;
        void (*meanwhile)(const fs::path& root);
        const char* keptAs;
        std::set<std::string> entries;
    };
    const Case cases[] = {
        {"name taken",
         [](const fs::path& root) { writeFile(root / "trip/a.jpg", "newcomer"); },
         "trip/a-1.jpg",
         {"trip", "trip/a.jpg", "trip/a-1.jpg"}},
        {"folder gone", [](const fs::path& root) { fs::remove(root / "trip"); }, "a.jpg", {"a.jpg"}},
    };
    for (const auto& c : cases) {
        LibraryFixture f;
        const std::uint64_t inode = inodeOf(f.writeJpeg("trip/a.jpg", makeScene(26)));
        auto options = f.options();
        options.moveToTrash = [&](int, const std::string&, dev_t, ino_t,
                                  const fs::path&) -> std::expected<void, Error> {
            c.meanwhile(f.root());
            return std::unexpected(Error::fromErrno(EIO, "the Trash refused"));
        };
        PhotoFolderLibrary lib(options);
        PhotoCleaner cleaner(lib);
        const auto out = cleaner.deleteAssets({idNamed(lib.fetchAssets(), "a.jpg")}, 0);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(out->deletedCount, 0) << c.name;
        EXPECT_EQ(out->failedCount, 1) << c.name;
        EXPECT_FALSE(out->changed) << c.name;
        EXPECT_EQ(out->keptAs, std::vector<fs::path>{f.root() / c.keptAs}) << c.name;
        EXPECT_EQ(inodeOf(f.root() / c.keptAs), inode) << c.name;
        EXPECT_EQ(entriesBelow(f.root()), c.entries) << c.name;
    }
}

// A racing thread swaps the library folder for a link to look-alikes and
// back, a bounded number of times, mirroring every stage folder it sees,
// while photos are deleted one by one: whatever it hits, no outside file
// reaches the Trash, the deletes count exactly the photos in the Trash, and
// every other photo is back under its own name.
TEST(PhotoLibraryChangeSet, ARacerSwappingTheLibraryFolderNeverGetsAnOutsideFileTrashed) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    constexpr int kPhotos = 24;
    constexpr int kSwaps = 4000;
    LibraryFixture f;
    const fs::path outside = LibraryFixture::home().path() / ("outside-" + f.root().filename().string());
    std::set<std::uint64_t> inodes;
    for (int n = 0; n < kPhotos; ++n) {
        const std::string name = "p" + std::to_string(n) + ".jpg";
        inodes.insert(inodeOf(f.writeJpeg(name, makeScene(40 + std::uint32_t(n)))));
        writeFile(outside / name, "outside");
    }
    PhotoFolderLibrary lib(f.options());
    std::vector<std::string> ids;
    for (const auto& r : lib.fetchAssets()) ids.push_back(r.localIdentifier);
    ASSERT_EQ(ids.size(), std::size_t(kPhotos));

    const fs::path real = f.root().string() + ".real";
    std::atomic<int> flips{0};
    std::atomic<bool> finished{false};
    std::vector<fs::path> mirrored;
    std::thread racer([&] {
        for (int i = 0; i < kSwaps && !finished.load(); ++i) {
            for (const auto& rel : entriesBelow(f.root())) {
                const fs::path p(rel);
                if (!p.parent_path().filename().string().starts_with(".tessary-trashing-")) continue;
                if (fs::exists(outside / p)) continue;
                writeFile(outside / p, "outside");
                mirrored.push_back(outside / p);
            }
            fs::rename(f.root(), real);
            fs::create_directory_symlink(outside, f.root());
            std::this_thread::yield();
            fs::remove(f.root());
            fs::rename(real, f.root());
            flips.fetch_add(1);
        }
        finished = true;
    });
    // The deletes start once the racer runs: on a loaded machine its first
    // turn could otherwise come only after the last delete.
    while (flips.load() == 0 && !finished.load()) std::this_thread::yield();
    PhotoCleaner cleaner(lib);
    std::int64_t deleted = 0;
    for (const auto& id : ids) {
        const auto out = cleaner.deleteAssets({id}, 0);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->keptAs.empty());
        deleted += out->deletedCount;
    }
    finished = true;
    racer.join();

    for (const auto& rel : entriesBelow(outside)) {
        if (fs::is_regular_file(outside / rel)) {
            EXPECT_EQ(test::slurp(outside / rel), "outside") << rel;
        }
    }
    for (const auto& p : mirrored) EXPECT_TRUE(fs::exists(p)) << p;
    std::int64_t inTrash = 0;
    for (const auto& rel : entriesBelow(f.trash() / "files")) {
        const fs::path p = f.trash() / "files" / rel;
        if (inodes.contains(inodeOf(p))) ++inTrash;
        EXPECT_NE(test::slurp(p), "outside") << rel;
    }
    EXPECT_EQ(inTrash, deleted);
    std::int64_t inPlace = 0;
    for (const auto& rel : entriesBelow(f.root())) {
        EXPECT_TRUE(inodes.contains(inodeOf(f.root() / rel))) << rel;
        ++inPlace;
    }
    EXPECT_EQ(inPlace + inTrash, kPhotos);
    EXPECT_FALSE(holdsAStageFolder(f.root()));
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
        options.moveToTrash = [&](int dirFd, const std::string& name, dev_t, ino_t,
                                  const fs::path& from) -> std::expected<void, Error> {
            fs::create_directories(volumeTrash / "files");
            fs::create_directories(volumeTrash / "info");
            std::ofstream(volumeTrash / "info" / (name + ".trashinfo")) << "[Trash Info]\nPath=" << from.string();
            if (::renameat(dirFd, name.c_str(), AT_FDCWD, (volumeTrash / "files" / name).c_str()) != 0)
                return std::unexpected(Error::fromErrno(errno, "cannot move", name));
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

// The three changes that put a copy in an original's place (a re-encode, a
// Live Photo made a still, a slimmed video), killed at every step in turn:
// after the kill "originals to the Trash, copies not yet placed" the staged
// copy carried its original's old time and the next start deleted it as
// stale, so the library held neither. Now the next start finishes or rolls
// back from the change's note: the original, or its finished copy, is at the
// original's place, nothing hidden is left and the library lists it once.
TEST(PhotoLibraryChangeSet, AChangeKilledAtAnyStepLeavesTheOriginalOrItsCopyInPlace) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    struct Kind {
        const char* what;
        const char* original;
        const char* motion;  // a Live Photo's video, leaving with it
        const char* prepared;
        const char* copy;  // where the finished copy lies
    };
    const Kind kinds[] = {
        {"recompress", "2023/IMG_1.jpg", nullptr, "prepared.heic", "2023/IMG_1.heic"},
        {"still", "2023/IMG_2.jpg", "2023/IMG_2.mov", "prepared.heic", "2023/IMG_2.heic"},
        {"slim", "2023/VID_3.mov", nullptr, "prepared.mov", "2023/VID_3.mov"},
    };
    for (const auto& k : kinds) {
        bool completed = false;
        for (int stopAt = 0; !completed && stopAt < 40; ++stopAt) {
            SCOPED_TRACE(std::string(k.what) + ", stopped at step " + std::to_string(stopAt));
            LibraryFixture f;
            const fs::path original = f.writeJpeg(k.original, makeScene(31));
            const std::string originalBytes = test::slurp(original);
            if (k.motion) f.writeBytes(k.motion, "motion");
            const fs::path prepared = preparedFile(f, k.prepared, "the smaller copy");
            const auto filesBefore = f.files();
            const auto trashed = [&] {
                auto all = entriesBelow(f.trash() / "files");
                all.merge(entriesBelow(f.trash() / "info"));
                return all;
            };
            const auto trashBefore = trashed();
            const fs::path journal = PhotoChangeJournal::pathFor(f.options().indexFile);

            auto options = f.options();
            int step = 0;
            const auto stopHere = [&] {
                if (step++ == stopAt) ::raise(SIGKILL);
            };
            options.fault = [&](std::string_view) -> std::optional<Error> {
                stopHere();
                return std::nullopt;
            };
            options.moveToTrash = [&](int dirFd, const std::string& name, dev_t device, ino_t inode,
                                      const fs::path& from) {
                stopHere();
                auto moved = Trash::moveToTrashAt(dirFd, name, device, inode, from);
                stopHere();
                return moved;
            };
            std::string id;
            {
                PhotoFolderLibrary lib(f.options());
                const auto all = lib.fetchAssets();
                const auto videos = lib.fetchVideos();
                id = k.motion || !all.empty() ? all.at(0).localIdentifier : videos.at(0).localIdentifier;
            }
            const auto run = test::boundedRun([&] {
                PhotoFolderLibrary lib(options);
                return lib.performChanges(replacing(id, prepared)) ? 0 : 1;
            });
            completed = run.finished;
            if (run.finished) {
                EXPECT_EQ(run.result, 0);
            }

            PhotoFolderLibrary next(f.options());
            const auto photos = next.fetchAssets();
            const auto videos = next.fetchVideos();
            const bool copyIn = test::slurp(f.root() / k.copy) == "the smaller copy";
            if (copyIn) {
                EXPECT_FALSE(fs::exists(f.root() / k.original) && k.original != std::string_view(k.copy));
                if (k.motion) {
                    EXPECT_FALSE(fs::exists(f.root() / k.motion));
                }
            } else {
                EXPECT_EQ(f.files(), filesBefore);
                EXPECT_EQ(test::slurp(original), originalBytes);
                EXPECT_FALSE(fs::exists(f.root() / k.copy) && k.original != std::string_view(k.copy));
                // Taken back out of the Trash, its record with it.
                EXPECT_EQ(trashed(), trashBefore);
            }
            EXPECT_TRUE(copyIn || run.finished == false) << "a change that ran to its end placed its copy";
            EXPECT_EQ(photos.size() + videos.size(), 1u);
            EXPECT_FALSE(holdsAStageFolder(f.root()));
            EXPECT_FALSE(std::ranges::any_of(f.files(), [](const std::string& rel) {
                return fs::path(rel).filename().string().starts_with(".tessary-");
            }));
            EXPECT_FALSE(fs::exists(journal));
        }
        EXPECT_TRUE(completed) << k.what;
    }
}

// Killed once the originals were in the Trash, and the Trash emptied before
// the next start: nothing can come back, so the change is finished instead
// (the copy takes its original's place) and nothing is left hidden.
TEST(PhotoLibraryChangeSet, AChangeCutShortWhoseOriginalWasEmptiedFromTheTrashIsFinished) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    f.writeJpeg("2023/IMG_2.jpg", makeScene(32));
    f.writeBytes("2023/IMG_2.mov", "motion");
    const fs::path prepared = preparedFile(f, "x.heic", "the still");
    const std::string id = listedId(f, "IMG_2.jpg");
    ASSERT_FALSE(id.empty());
    const auto trashBefore = entriesBelow(f.trash() / "files");
    auto options = f.options();
    options.fault = [](std::string_view step) -> std::optional<Error> {
        if (step == "trashed") ::raise(SIGKILL);
        return std::nullopt;
    };
    const auto run = test::boundedRun([&] {
        PhotoFolderLibrary lib(options);
        return lib.performChanges(replacing(id, prepared)) ? 0 : 1;
    });
    ASSERT_FALSE(run.finished);
    for (const auto& name : entriesBelow(f.trash() / "files"))
        if (!trashBefore.contains(name)) fs::remove(f.trash() / "files" / name);

    PhotoFolderLibrary next(f.options());
    const auto photos = next.fetchAssets();
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0].relativePath, "2023/IMG_2.heic");
    EXPECT_EQ(test::slurp(f.root() / "2023/IMG_2.heic"), "the still");
    EXPECT_EQ(f.files(), std::vector<std::string>{"2023/IMG_2.heic"});
    EXPECT_FALSE(fs::exists(PhotoChangeJournal::pathFor(f.options().indexFile)));
}

// A change under way in another process (the tool beside the window) is not
// one a crash cut short: a library loaded meanwhile leaves its copy and its
// note alone, and once that process is killed the next start rolls it back.
TEST(PhotoLibraryChangeSet, AChangeUnderWayInAnotherProcessIsLeftAlone) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    const fs::path original = f.writeJpeg("IMG_3.jpg", makeScene(33));
    const std::string originalBytes = test::slurp(original);
    const fs::path prepared = preparedFile(f, "x.heic", "the copy");
    const std::string id = listedId(f, "IMG_3.jpg");
    ASSERT_FALSE(id.empty());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);
        auto options = f.options();
        options.fault = [&](std::string_view step) -> std::optional<Error> {
            if (step == "trashed") {
                (void)!::write(ready[1], "x", 1);
                ::pause();
            }
            return std::nullopt;
        };
        PhotoFolderLibrary lib(options);
        ::_exit(lib.performChanges(replacing(id, prepared)) ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const fs::path journal = PhotoChangeJournal::pathFor(f.options().indexFile);
    const auto hidden = [&] {
        return std::ranges::count_if(f.files(), [](const std::string& rel) { return rel.starts_with(".tessary-"); });
    };
    {
        PhotoFolderLibrary meanwhile(f.options());
        (void)meanwhile.fetchAssets();
        EXPECT_EQ(hidden(), 1);
        EXPECT_TRUE(fs::exists(journal));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    PhotoFolderLibrary next(f.options());
    EXPECT_FALSE(idNamed(next.fetchAssets(), "IMG_3.jpg").empty());
    EXPECT_EQ(test::slurp(original), originalBytes);
    EXPECT_EQ(hidden(), 0);
    EXPECT_FALSE(fs::exists(journal));
}

// A note that cannot be read says a change was cut short but not which: it
// is kept aside, and every staged copy stays, however old its time (a copy
// carries its original's), since one may be all that is left of a photo.
TEST(PhotoLibraryChangeSet, ADamagedNoteIsKeptAsideAndEveryStagedCopyStays) {
    LibraryFixture f;
    f.writeJpeg("kept.jpg", makeScene(34));
    const fs::path journal = PhotoChangeJournal::pathFor(f.options().indexFile);
    writeFile(journal, "{\"originals\": [");
    const fs::path staged = f.writeBytes(".tessary-staged-4D7C0B0E-0000-4000-8000-000000000000", "copy");
    const timespec yearAgo[2] = {{::time(nullptr) - 365 * 86400, 0}, {::time(nullptr) - 365 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, staged.c_str(), yearAgo, 0), 0);

    PhotoFolderLibrary next(f.options());
    EXPECT_EQ(next.fetchAssets().size(), 1u);
    EXPECT_TRUE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(std::ranges::any_of(entriesBelow(journal.parent_path()), [](const std::string& name) {
        return name.find("-changing-damaged-") != std::string::npos;
    }));
}

// Empties what came into the Trash since `before`, files and records.
void emptyTrashSince(const LibraryFixture& f, const std::set<std::string>& before) {
    for (const char* part : {"files", "info"})
        for (const auto& name : entriesBelow(f.trash() / part))
            if (!before.contains(std::string(part) + "/" + name)) fs::remove_all(f.trash() / part / name);
}

std::set<std::string> trashEntries(const LibraryFixture& f) {
    std::set<std::string> out;
    for (const char* part : {"files", "info"})
        for (const auto& name : entriesBelow(f.trash() / part)) out.insert(std::string(part) + "/" + name);
    return out;
}

// A library photo `rel` whose recompression was killed as it placed the
// copy: the original in the Trash, the copy staged, the change noted.
struct CutShort {
    std::string originalBytes;
    std::set<std::string> trashBefore;
    fs::path journal;
};
CutShort recompressionCutShort(const LibraryFixture& f, const std::string& rel, std::uint32_t scene) {
    CutShort out;
    out.originalBytes = test::slurp(f.writeJpeg(rel, makeScene(scene)));
    const fs::path prepared = preparedFile(f, "x.heic", "the smaller copy");
    const std::string id = listedId(f, fs::path(rel).filename().string());
    EXPECT_FALSE(id.empty());
    out.trashBefore = trashEntries(f);
    auto options = f.options();
    options.fault = [](std::string_view step) -> std::optional<Error> {
        if (step == "trashed") ::raise(SIGKILL);
        return std::nullopt;
    };
    const auto run = test::boundedRun([&] {
        PhotoFolderLibrary lib(options);
        return lib.performChanges(replacing(id, prepared)) ? 0 : 1;
    });
    EXPECT_FALSE(run.finished);
    out.journal = PhotoChangeJournal::pathFor(f.options().indexFile);
    EXPECT_TRUE(fs::exists(out.journal));
    return out;
}

struct stat statOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

PhotoChangeJournal::Original originalOf(const std::string& rel, const fs::path& file) {
    const struct stat st = statOf(file);
    return {rel, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size), st.st_mtim};
}

PhotoChangeJournal::Identity identityOf(const fs::path& folder) {
    const struct stat st = statOf(folder);
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// The inode of a photo whose change was killed before its copy was placed
// is handed out again: the Trash was emptied, a new file saved in the
// library got that inode and went to the Trash itself. The recovery used to
// take that file for the original on its inode number alone, unlink the
// staged copy (all that was left of the photo) and bring the unrelated file
// into its place. Now the file in the Trash is not the original (another
// size and time, or another name and place), the copy takes the photo's
// place and the unrelated file stays in the Trash. The reuse is forged by
// noting the new file's inode, since ext4 cannot be made to hand it out.
TEST(PhotoLibraryChangeSet, AnInodeHandedOutAgainNeverTakesThePhotosPlace) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    for (const char* newcomer : {"2023/IMG_1.jpg", "2023/other.jpg"}) {
        SCOPED_TRACE(newcomer);
        LibraryFixture f;
        const auto cut = recompressionCutShort(f, "2023/IMG_1.jpg", 41);
        const fs::path& journal = cut.journal;
        emptyTrashSince(f, cut.trashBefore);

        const fs::path saved = f.writeBytes(newcomer, "a new picture");
        ASSERT_TRUE(Trash::moveToTrash(saved));
        const auto trashWithNewcomer = trashEntries(f);
        const fs::path inTrash = f.trash() / "files" / saved.filename();
        ASSERT_TRUE(fs::exists(inTrash));
        auto note = PhotoChangeJournal::read(journal);
        ASSERT_TRUE(note);
        ASSERT_EQ(note->originals.size(), 1u);
        note->originals[0].device = statOf(inTrash).st_dev;
        note->originals[0].inode = statOf(inTrash).st_ino;
        ASSERT_TRUE(PhotoChangeJournal::write(journal, *note));

        PhotoFolderLibrary next(f.options());
        const auto photos = next.fetchAssets();
        ASSERT_EQ(photos.size(), 1u);
        EXPECT_EQ(photos[0].relativePath, "2023/IMG_1.heic");
        EXPECT_EQ(test::slurp(f.root() / "2023/IMG_1.heic"), "the smaller copy");
        EXPECT_EQ(f.files(), std::vector<std::string>{"2023/IMG_1.heic"});
        EXPECT_EQ(trashEntries(f), trashWithNewcomer);
        EXPECT_EQ(test::slurp(inTrash), "a new picture");
        EXPECT_FALSE(fs::exists(journal));
    }
}

// A note written before notes bound their files to more than an inode
// number proves nothing: the change is not rolled back, the staged copy
// takes its photo's place and the original stays in the Trash, where the
// user can still take it back.
TEST(PhotoLibraryChangeSet, ANoteOfTheOlderFormKeepsTheCopyAndTakesNothingFromTheTrash) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    const auto cut = recompressionCutShort(f, "IMG_5.jpg", 45);
    const fs::path& journal = cut.journal;
    auto note = PhotoChangeJournal::read(journal);
    ASSERT_TRUE(note);
    note->root.reset();
    for (auto& o : note->originals) o.size.reset(), o.modified.reset();
    for (auto& c : note->copies) c.size.reset(), c.sha256.reset();
    ASSERT_TRUE(PhotoChangeJournal::write(journal, *note));
    const auto trashAfterKill = trashEntries(f);
    ASSERT_NE(trashAfterKill, cut.trashBefore);

    PhotoFolderLibrary next(f.options());
    EXPECT_EQ(next.fetchAssets().size(), 1u);
    EXPECT_EQ(f.files(), std::vector<std::string>{"IMG_5.heic"});
    EXPECT_EQ(test::slurp(f.root() / "IMG_5.heic"), "the smaller copy");
    EXPECT_EQ(trashEntries(f), trashAfterKill);
    EXPECT_EQ(test::slurp(f.trash() / "files/IMG_5.jpg"), cut.originalBytes);
    EXPECT_FALSE(fs::exists(journal));
}

// Notes that name files which were never this change's: a document trashed
// from outside the library, another library's trashed photo, and a copy
// naming library photo a.jpg with no original at all (or with one that is
// in its place). None is pulled into the library, and a.jpg stays.
TEST(PhotoLibraryChangeSet, AForgedNoteNeitherPullsFilesInNorRemovesAPhoto) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    enum class Forged { document, otherLibrary, copyWithoutOriginals, copyWithAnOriginalInPlace };
    for (const Forged forged :
         {Forged::document, Forged::otherLibrary, Forged::copyWithoutOriginals, Forged::copyWithAnOriginalInPlace}) {
        SCOPED_TRACE(int(forged));
        LibraryFixture f;
        const fs::path a = f.writeJpeg("a.jpg", makeScene(42));
        const fs::path b = f.writeJpeg("b.jpg", makeScene(43));
        const std::string aBytes = test::slurp(a);
        const std::uint64_t aInode = inodeOf(a);
        { (void)PhotoFolderLibrary(f.options()).fetchAssets(); }
        const auto filesBefore = f.files();

        PhotoChangeJournal::Note note;
        note.root = identityOf(f.root());
        note.deletions = {"7A1D9C7E-0000-4000-8000-000000000001"};
        fs::path trashed;
        if (forged == Forged::document) {
            trashed = LibraryFixture::home().write("home/Documents-" + f.root().filename().string() + "/report.pdf",
                                                   "a document");
        } else if (forged == Forged::otherLibrary) {
            LibraryFixture other;
            trashed = other.writeJpeg("report.pdf", makeScene(44));
        }
        if (!trashed.empty()) {
            // Named as if it lay in this library, with all it is.
            auto o = originalOf("report.pdf", trashed);
            ASSERT_TRUE(Trash::moveToTrash(trashed));
            note.originals.push_back(o);
        } else {
            if (forged == Forged::copyWithAnOriginalInPlace) note.originals.push_back(originalOf("b.jpg", b));
            PhotoChangeJournal::Copy c{"7A1D9C7E-0000-4000-8000-000000000002",
                                       ".tessary-staged-7A1D9C7E-0000-4000-8000-000000000003",
                                       "",
                                       "a.jpg",
                                       std::uint64_t(statOf(a).st_dev),
                                       aInode,
                                       std::nullopt,
                                       std::nullopt};
            c.size = fs::file_size(a);
            c.sha256 = Sha256::hex(aBytes);
            note.copies.push_back(c);
        }
        const auto trashBefore = trashEntries(f);
        const fs::path journal = PhotoChangeJournal::pathFor(f.options().indexFile);
        ASSERT_TRUE(PhotoChangeJournal::write(journal, note));

        PhotoFolderLibrary next(f.options());
        EXPECT_EQ(next.fetchAssets().size(), 2u);
        EXPECT_EQ(f.files(), filesBefore);
        EXPECT_EQ(inodeOf(a), aInode);
        EXPECT_EQ(test::slurp(a), aBytes);
        EXPECT_EQ(trashEntries(f), trashBefore);
        EXPECT_FALSE(fs::exists(journal));
    }
}

// The library's path swapped for a link to another folder between the crash
// and the next start: nothing comes out of the Trash into that folder, the
// note stays, and the staged copy left in the real library is not taken for
// a stale one, however old, by any library. Once the library is back, the
// change is rolled back there.
TEST(PhotoLibraryChangeSet, ALibraryPathSwappedForALinkAfterACrashIsLeftAsItIs) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    const auto cut = recompressionCutShort(f, "IMG_6.jpg", 46);
    const fs::path& journal = cut.journal;
    const auto trashAfterKill = trashEntries(f);
    const auto filesAfterKill = f.files();
    ASSERT_EQ(filesAfterKill.size(), 1u);
    ASSERT_TRUE(filesAfterKill[0].starts_with(".tessary-staged-"));

    const fs::path real = f.root().string() + ".real";
    const fs::path elsewhere = f.root().string() + ".elsewhere";
    fs::create_directories(elsewhere);
    fs::rename(f.root(), real);
    fs::create_directory_symlink(elsewhere, f.root());
    {
        PhotoFolderLibrary swapped(f.options());
        EXPECT_TRUE(swapped.fetchAssets().empty());
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(trashEntries(f), trashAfterKill);
    EXPECT_TRUE(fs::exists(journal));
    // The real library opened under its new path: its staged copy, dated an
    // hour back, is no stale one while the note waits.
    const fs::path staged = real / filesAfterKill[0];
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, staged.c_str(), hourAgo, 0), 0);
    auto moved = f.options();
    moved.root = real;
    moved.indexFile = f.options().indexFile.parent_path() / ("moved-" + f.root().filename().string() + ".json");
    recoverInterruptedChanges(moved, {}, {}, std::chrono::seconds(0));
    EXPECT_TRUE(fs::exists(staged));

    fs::remove(f.root());
    fs::rename(real, f.root());
    PhotoFolderLibrary back(f.options());
    EXPECT_EQ(back.fetchAssets().size(), 1u);
    EXPECT_EQ(f.files(), std::vector<std::string>{"IMG_6.jpg"});
    EXPECT_EQ(test::slurp(f.root() / "IMG_6.jpg"), cut.originalBytes);
    EXPECT_EQ(trashEntries(f), cut.trashBefore);
    EXPECT_FALSE(fs::exists(journal));
}

// A note that is no note (16 MiB of "[", more than a note can hold, a FIFO)
// is refused within bounds and kept aside, and the staged copy stays.
TEST(PhotoLibraryChangeSet, AHostileNoteIsRefusedWithinBounds) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& journal);
    };
    const Case cases[] = {
        {"deep", [](const fs::path& j) { writeFile(j, std::string(16u << 20, '[')); }},
        {"large",
         [](const fs::path& j) {
             writeFile(j, "{\"originals\": [], \"deletions\": [], \"copies\": [], \"pad\": \"" +
                              std::string(PhotoChangeJournal::kMaxNoteBytes, 'x') + "\"}");
         }},
        {"fifo",
         [](const fs::path& j) {
             fs::create_directories(j.parent_path());
             ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture f;
        f.writeJpeg("kept.jpg", makeScene(47));
        const fs::path journal = PhotoChangeJournal::pathFor(f.options().indexFile);
        c.make(journal);
        const fs::path staged = f.writeBytes(".tessary-staged-5D7C0B0E-0000-4000-8000-000000000000", "copy");
        const auto run = test::boundedRun(
            [&] {
                PhotoFolderLibrary lib(f.options());
                return lib.fetchAssets().size() == 1 ? 0 : 1;
            },
            30);
        EXPECT_TRUE(run.within(test::kHostileMemoryBound)) << run.peakGrowthBytes;
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(fs::exists(staged));
        EXPECT_FALSE(fs::exists(journal));
        // Kept aside, it keeps every later start from taking a staged copy
        // for a stale one.
        recoverInterruptedChanges(f.options(), {}, {}, std::chrono::seconds(0));
        EXPECT_TRUE(fs::exists(staged));
    }
}

}  // namespace PhotoLibraryChangeSetTest
}  // namespace tessary
