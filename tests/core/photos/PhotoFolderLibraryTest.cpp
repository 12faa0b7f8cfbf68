/*
 * Checks how PhotoFolderLibrary lists, identifies, reads, changes and trashes the photos and
 * videos of a temporary folder. Files are written first and then listed, and the listing gives the
 * identifiers that the later calls need. Several tests build another library on the same options,
 * which plays a later run that knows just the folder and the index file. Others alter files behind
 * the library's back, or make a step of a change fail, to see that it goes by what is on disk now
 * and leaves nothing half done.
 */
#include "core/photos/PhotoFolderLibrary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <map>
#include <set>

#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "platform/ProcessRunner.h"
#include "support/Unprivileged.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace PhotoFolderLibraryTest {
namespace fs = std::filesystem;
using test::LibraryFixture;
using test::makeScene;

// Returns a pointer into refs, or null when no asset has the name. The vector must stay alive and
// unchanged while the pointer is in use, so a temporary must not be passed if the result is kept.
const PhotoAssetRef* byName(const std::vector<PhotoAssetRef>& refs, std::string_view name) {
    for (const auto& r : refs)
        if (r.originalFilename == name) return &r;
    return nullptr;
}

TEST(PhotoFolderLibrary, IdentifiersStayTheSameAcrossRunsRestartsAndRenames) {
    LibraryFixture f;
    f.writeJpeg("a.jpg", makeScene(1), "2024:05:01 10:00:00");
    f.writeJpeg("trip/b.jpg", makeScene(2), "2024:05:02 10:00:00");
    f.writeBytes("notes.txt", "not a photo");
    // Declared outside the block so that the listing outlives the first library, whose end closes
    // the first run.
    std::vector<PhotoAssetRef> first;
    {
        PhotoFolderLibrary lib(f.options());
        first = lib.fetchAssets();
        // Two and not three: the text file is no photo, while the picture in the subfolder is
        // found.
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(lib.fetchAssets()[0].localIdentifier, first[0].localIdentifier);
    }
    // Newest capture first, sizes as displayed, date and place from EXIF.
    EXPECT_EQ(first[0].originalFilename, "b.jpg");
    EXPECT_EQ(first[0].pixelWidth, 320);
    EXPECT_EQ(first[0].pixelHeight, 240);
    EXPECT_EQ(first[0].byteSize, static_cast<std::int64_t>(fs::file_size(f.root() / "trip/b.jpg")));

    // Changes folder and name at once but leaves the contents, the inode and the modification time
    // alone, so the file can still be recognised.
    fs::rename(f.root() / "a.jpg", f.root() / "trip/renamed.jpg");
    PhotoFolderLibrary restarted(f.options());
    auto second = restarted.fetchAssets();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(byName(second, "b.jpg")->localIdentifier, byName(first, "b.jpg")->localIdentifier);
    // The moved file keeps its identifier (and its first-seen name).
    EXPECT_EQ(second[1].localIdentifier, byName(first, "a.jpg")->localIdentifier);
}

TEST(PhotoFolderLibrary, DigestEqualsSha256sumAndCloudStandInsAreNeverRead) {
    LibraryFixture f;
    const auto photo = f.writeJpeg("p.jpg", makeScene(3));
    // A stand-in of a cloud-synced folder: a size but no data blocks.
    const auto standIn = f.root() / "cloud.jpg";
    {
        const int fd = ::open(standIn.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Extending an empty file this way allocates no data, so it reports 50,000 bytes while
        // occupying no blocks.
        ASSERT_EQ(::ftruncate(fd, 50'000), 0);
        ::close(fd);
    }
    PhotoFolderLibrary lib(f.options());
    auto refs = lib.fetchAssets();
    ASSERT_EQ(refs.size(), 2u);
    const auto* p = byName(refs, "p.jpg");
    const auto* cloud = byName(refs, "cloud.jpg");
    ASSERT_TRUE(p && cloud);

    ProcessRunner::Request sha256sum;
    // An outside tool gives the digest to compare with. Its output starts with the digest in
    // hexadecimal, 64 characters for 32 bytes, followed by the file name, hence the substr.
    sha256sum.executable = "sha256sum";
    sha256sum.arguments = {photo.string()};
    auto tool = ProcessRunner::run(sha256sum);
    ASSERT_TRUE(tool && tool->succeeded());
    EXPECT_EQ(lib.sha256OfOriginal(p->localIdentifier), tool->standardOutput.substr(0, 64));
    auto thumb = lib.thumbnail(p->localIdentifier, 64);
    ASSERT_TRUE(thumb);
    // The 320 x 240 picture is fitted into 64 with its proportions kept, which gives 64 x 48.
    EXPECT_EQ(thumb->width, 64);
    EXPECT_EQ(thumb->height, 48);

    EXPECT_EQ(cloud->byteSize, 50'000);
    EXPECT_FALSE(lib.thumbnail(cloud->localIdentifier, 64));
    EXPECT_FALSE(lib.sha256OfOriginal(cloud->localIdentifier));
    EXPECT_FALSE(lib.fullImage(cloud->localIdentifier));
    EXPECT_FALSE(lib.sha256OfOriginal("7A3C0B0E-0000-4000-8000-000000000000"));
}

TEST(PhotoFolderLibrary, ALinkOrUnsafeIndexPathIsNeverFollowed) {
    LibraryFixture f;
    const auto outside = LibraryFixture::home().write("outside/secret.jpg", "x");
    fs::create_symlink(outside, f.root() / "link.jpg");
    // Both kinds of link are tried, to a file and to a folder, and both lead to the same outside
    // picture. Only real.jpg may be listed.
    fs::create_directory_symlink(outside.parent_path(), f.root() / "linkdir");
    f.writeJpeg("real.jpg", makeScene(4));
    PhotoFolderLibrary lib(f.options());
    auto refs = lib.fetchAssets();
    ASSERT_EQ(refs.size(), 1u);
    // The file is swapped for a link after listing: reads refuse it.
    fs::remove(f.root() / "real.jpg");
    // The identifier still belongs to a listed asset, so the refusal must come from looking at the
    // file again when it is read.
    fs::create_symlink(outside, f.root() / "real.jpg");
    EXPECT_FALSE(lib.sha256OfOriginal(refs[0].localIdentifier));

    // An index whose path climbs out of the folder is not used at all.
    auto text = test::slurp(f.options().indexFile);
    const auto at = text.find("\"real.jpg\"");
    ASSERT_NE(at, std::string::npos);
    // Ten characters are replaced: the eight of the name and its two quotes. The new path climbs
    // out of the library folder to a file that does exist, so a mere lookup would succeed.
    text.replace(at, 10, "\"../outside/secret.jpg\"");
    LibraryFixture::home().write(fs::relative(f.options().indexFile, LibraryFixture::home().path()).string(), text);
    // A new library is needed to read the altered index, since the first one was built before the
    // edit.
    PhotoFolderLibrary reread(f.options());
    EXPECT_FALSE(reread.sha256OfOriginal(refs[0].localIdentifier));
}

// Tries a failure at each of four named steps, once for an unrelated new file and once for a copy
// of the photo, and demands the same state as before every time.
TEST(PhotoFolderLibrary, AFailedChangeAfterStagingLeavesTheIndexAndTheFolderAsTheyWere) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    // A copy made from the photo takes its very name before the change fails.
    for (const bool madeFrom : {false, true})
        for (const std::string step : {"staged", "trashed", "placed", "commit"}) {
            SCOPED_TRACE(step + (madeFrom ? " of a copy" : ""));
            LibraryFixture f;
            f.writeJpeg("2023/old.jpg", makeScene(5));
            // Makes the photo a Live Photo, so that two files have to come back from an undone
            // change.
            f.writeBytes("2023/old.mov", "video");
            const auto prepared = LibraryFixture::home().write("prepared-" + step + (madeFrom ? "-copy.jpg" : ".heic"),
                                                               "new photo bytes");
            auto options = f.options();
            // The library names the step it has reached. Returning an error makes it fail right
            // there, and returning nothing lets it go on.
            options.fault = [&](std::string_view at) -> std::optional<Error> {
                if (at == step) return Error::other("injected");
                return std::nullopt;
            };
            PhotoFolderLibrary lib(options);
            auto refs = lib.fetchAssets();
            ASSERT_EQ(refs.size(), 1u);
            EXPECT_TRUE(refs[0].isLivePhoto);
            // Both snapshots follow the first listing, which writes the index, so a difference
            // afterwards can come only from the failed change.
            const auto indexBefore = test::slurp(options.indexFile);
            const auto filesBefore = f.files();

            PhotoChangeSet change;
            change.creations.push_back({prepared, "New.heic", std::nullopt, std::nullopt, false});
            // A copy made from the old photo takes the old photo's place and name, the hardest
            // case to undo, since both files want one path.
            if (madeFrom) change.creations.back().madeFrom = refs[0].localIdentifier;
            change.deletions.push_back(refs[0].localIdentifier);
            EXPECT_FALSE(lib.performChanges(change));

            EXPECT_EQ(test::slurp(options.indexFile), indexBefore);
            EXPECT_EQ(f.files(), filesBefore);
            // The list of names alone would not notice a new file left under the old name, so the
            // contents are checked as well.
            EXPECT_NE(test::slurp(f.root() / "2023/old.jpg"), "new photo bytes");
            EXPECT_EQ(lib.fetchAssets()[0].localIdentifier, refs[0].localIdentifier);
        }
}

TEST(PhotoFolderLibrary, ADeletedPhotoGoesToTheTrashAndStaysReadableUntilPurged) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    f.writeJpeg("gone.jpg", makeScene(6));
    f.writeJpeg("kept.jpg", makeScene(7), "2023:01:01 00:00:00");
    PhotoFolderLibrary lib(f.options());
    auto refs = lib.fetchAssets();
    const std::string id = byName(refs, "gone.jpg")->localIdentifier;
    // Taken while the photo is still in the library, to be compared with the digest read after the
    // deletion.
    const auto digest = lib.sha256OfOriginal(id);

    // The two lists are the creations, none here, and the deletions.
    ASSERT_TRUE(lib.performChanges({{}, {id}}));
    EXPECT_FALSE(fs::exists(f.root() / "gone.jpg"));
    ASSERT_EQ(lib.fetchAssets().size(), 1u);
    EXPECT_TRUE(lib.assets({id}).empty());
    auto deleted = lib.recentlyDeleted();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].localIdentifier, id);
    EXPECT_EQ(deleted[0].path, "gone.jpg");
    // The file has left the library folder, so the same identifier must now lead to the copy in
    // the Trash.
    EXPECT_EQ(lib.sha256OfOriginal(id), digest);
    EXPECT_TRUE(lib.thumbnail(id, 32));

    // Purging ends what deletion left open: the entry goes and the identifier can no longer be
    // read.
    ASSERT_TRUE(lib.purge({id}));
    EXPECT_TRUE(lib.recentlyDeleted().empty());
    EXPECT_FALSE(lib.sha256OfOriginal(id));
}

// Compares the name of the first resource, which is the video itself; an adjustment file comes
// after it. An entry without resources is passed over, because front() must not be called on an
// empty list. The pointer lives as long as refs does.
const PhotoVideoAssetRef* videoNamed(const std::vector<PhotoVideoAssetRef>& refs, std::string_view name) {
    for (const auto& r : refs)
        if (!r.resources.empty() && r.resources.front().originalFilename == name) return &r;
    return nullptr;
}

// Cameras, phones and recorders write more than MP4 and QuickTime: each
// container the media layer opens is a video of the library with its facts.
TEST(PhotoFolderLibrary, EveryCommonContainerIsAVideo) {
    LibraryFixture f;
    const std::vector<std::string> exts = {"mp4", "mov", "mkv", "webm", "avi", "3gp", "ts", "m2ts", "mpg"};
    for (const auto& ext : exts) fs::copy_file(test::testClip("containers/clip." + ext), f.root() / ("clip." + ext));
    // The same contents as clip.m2ts under an upper-case extension of another spelling, so this
    // one tests the recognition of the name.
    fs::copy_file(test::testClip("containers/clip.m2ts"), f.root() / "00001.MTS");
    PhotoFolderLibrary lib(f.options());
    EXPECT_TRUE(lib.fetchAssets().empty());
    const auto videos = lib.fetchVideos();
    EXPECT_EQ(videos.size(), exts.size() + 1);
    for (const auto& ext : exts) {
        const auto* v = videoNamed(videos, "clip." + ext);
        ASSERT_NE(v, nullptr) << ext;
        EXPECT_EQ(v->pixelWidth, 320) << ext;
        // Containers record their length with different precision, so the three seconds are
        // allowed to be off by 0.15.
        EXPECT_NEAR(v->duration, 3.0, 0.15) << ext;
    }
    EXPECT_NE(videoNamed(videos, "00001.MTS"), nullptr);
}

TEST(PhotoFolderLibrary, VideosAreAssetsWithTheirFactsButALivePhotosMotionIsNot) {
    LibraryFixture f;
    fs::create_directories(f.root() / "trip");
    fs::copy_file(test::testClip("library.mov"), f.root() / "trip/clip.mov");
    fs::copy_file(test::testClip("h264-aac.mp4"), f.root() / "edited.mp4");
    // The sidecar's name differs from edited.mp4 in case and must still be attached to it.
    f.writeBytes("Edited.AAE", "adjustments");
    f.writeJpeg("IMG_1.jpg", makeScene(8));
    // A playable video, so that its absence from fetchVideos can only come from its pairing with
    // IMG_1.jpg and not from a failure to open it.
    fs::copy_file(test::testClip("h264-aac.mp4"), f.root() / "IMG_1.mov");

    PhotoFolderLibrary lib(f.options());
    ASSERT_EQ(lib.fetchAssets().size(), 1u);
    EXPECT_TRUE(lib.fetchAssets()[0].isLivePhoto);
    const auto videos = lib.fetchVideos();
    ASSERT_EQ(videos.size(), 2u);
    const auto* clip = videoNamed(videos, "clip.mov");
    const auto* edited = videoNamed(videos, "edited.mp4");
    ASSERT_TRUE(clip && edited);
    EXPECT_EQ(clip->pixelWidth, 320);
    EXPECT_EQ(clip->pixelHeight, 180);
    EXPECT_NEAR(clip->duration, 3.0, 0.1);
    EXPECT_EQ(clip->creationDate, Date(std::chrono::seconds(1'685'613'600)));  // 2023-06-01 10:00 UTC
    EXPECT_EQ(clip->resources.size(), 1u);
    EXPECT_EQ(clip->resources[0].fileSize, static_cast<std::int64_t>(fs::file_size(f.root() / "trip/clip.mov")));
    // The adjustment file follows the video in the list, so the video stays at the front, where
    // videoNamed looks.
    EXPECT_EQ(edited->resources.back().type, PhotoResourceType::adjustmentData);
    const auto asset = lib.assets({clip->localIdentifier});
    ASSERT_EQ(asset.size(), 1u);
    ASSERT_TRUE(asset[0].location);
    EXPECT_NEAR(asset[0].location->latitude, 48.8577, 1e-9);
    EXPECT_NEAR(asset[0].location->longitude, 2.2950, 1e-9);

    const auto file = lib.videoFile(clip->localIdentifier);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, f.root() / "trip/clip.mov");
    // The snapshot handed out with the path must describe the file as it is at this moment, which
    // lets a caller detect a later change.
    EXPECT_EQ(file->snapshot, VideoFileSnapshot::capture(file->path));
    EXPECT_EQ(lib.video(clip->localIdentifier), *clip);
    // A video's thumbnail is one of its pictures, fitted like a photo's.
    const auto poster = lib.thumbnail(clip->localIdentifier, 64);
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->width, 64);
    // 320 x 180 fitted into 64 gives a height of 64 x 180 / 320 = 36.
    EXPECT_EQ(poster->height, 36);
    // Rewritten since it was listed: the library describes it as it is now.
    fs::copy_file(test::testClip("h264-aac.mp4"), f.root() / "trip/clip.mov", fs::copy_options::overwrite_existing);
    // fetchVideos is not called again in between, so this lookup has to examine the file itself
    // instead of repeating the old listing.
    const auto now = lib.video(clip->localIdentifier);
    ASSERT_TRUE(now);
    EXPECT_NE(now->modificationDate, clip->modificationDate);
    EXPECT_FALSE(lib.video("7A3C0B0E-0000-4000-8000-000000000000"));
}

TEST(PhotoFolderLibrary, DeletingAnEditedVideoTakesItsSidecarAndAFileChangedSinceItsSnapshotIsKept) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    fs::copy_file(test::testClip("h264-aac.mp4"), f.root() / "cut.mp4");
    f.writeBytes("cut.aae", "adjustments");
    fs::copy_file(test::testClip("h264-aac.mp4"), f.root() / "kept.mp4");
    PhotoFolderLibrary lib(f.options());
    const auto videos = lib.fetchVideos();
    const std::string cut = videoNamed(videos, "cut.mp4")->localIdentifier;
    const std::string kept = videoNamed(videos, "kept.mp4")->localIdentifier;

    PhotoChangeSet stale;
    stale.deletions = {kept};
    auto snapshot = *VideoFileSnapshot::capture(f.root() / "kept.mp4");
    // One nanosecond is the smallest possible difference, and it must already be enough to refuse
    // the deletion.
    snapshot.modifiedNanoseconds += 1;
    stale.unchangedFiles = {{kept, snapshot}};
    // The change fails as a whole and the file stays, since what is there is not what the caller
    // last saw.
    EXPECT_FALSE(lib.performChanges(stale));
    EXPECT_TRUE(fs::exists(f.root() / "kept.mp4"));

    PhotoChangeSet change;
    change.deletions = {cut};
    change.unchangedFiles = {{cut, *VideoFileSnapshot::capture(f.root() / "cut.mp4")}};
    ASSERT_TRUE(lib.performChanges(change));
    // The change named the video alone, yet its sidecar has gone with it and is not left behind as
    // an orphan.
    EXPECT_EQ(f.files(), std::vector<std::string>{"kept.mp4"});
    // Two files were trashed, but they form one asset and make one entry.
    EXPECT_EQ(lib.recentlyDeleted().size(), 1u);
    EXPECT_EQ(lib.fetchVideos().size(), 1u);
}

// A photo whose date was corrected in the file is read again once its size,
// modification time or inode says it changed, even when the other two stay.
TEST(PhotoFolderLibrary, AnEntryWhoseFileChangedIsReadAgain) {
    struct Case {
        const char* name;
        bool newInode;  // else rewritten in place with a later modification time
    };
    for (const Case c :
         {Case{"same size, new modification time", false}, Case{"same modification time, new inode", true}}) {
        SCOPED_TRACE(c.name);
        LibraryFixture f;
        // Both versions use the same scene and differ in a date of fixed length, so the files come
        // out equally long and the size cannot give the change away.
        const fs::path photo = f.writeJpeg("2023/IMG_1.jpg", makeScene(9), "2023:05:01 10:00:00", 90, 10.5, 20.5);
        std::optional<PhotoAssetRef> before;
        {
            PhotoFolderLibrary lib(f.options());
            const auto refs = lib.fetchAssets();
            ASSERT_EQ(refs.size(), 1u);
            before = refs[0];
        }
        EXPECT_EQ(before->creationDate, Date(std::chrono::seconds(1'682'935'200)));  // 2023-05-01 10:00 UTC
        struct stat old {};
        ASSERT_EQ(::stat(photo.c_str(), &old), 0);
        const auto size = fs::file_size(photo);
        if (c.newInode) {
            // Written beside it and renamed over it with the old time, as an
            // editor that keeps file times does.
            const fs::path fresh =
                f.writeJpeg("2023/.IMG_1.jpg.new", makeScene(9), "2021:08:15 07:30:00", 90, 10.5, 20.5);
            // The new file gets the old times before it is renamed. As both files exist side by
            // side until then, their inodes are sure to differ.
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
            fs::rename(fresh, photo);
        } else {
            f.writeJpeg("2023/IMG_1.jpg", makeScene(9), "2021:08:15 07:30:00", 90, 10.5, 20.5);
            // A rewrite may fall so close to the first one that the times look alike. Sixty
            // seconds more makes the difference certain, while the inode stays.
            const struct timespec times[2] = {old.st_atim, {old.st_mtim.tv_sec + 60, old.st_mtim.tv_nsec}};
            ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
        }
        struct stat now {};
        ASSERT_EQ(::stat(photo.c_str(), &now), 0);
        ASSERT_EQ(fs::file_size(photo), size);
        // Together with the next check this proves that each case changes exactly one of the two
        // marks. Otherwise a passing test would not show which of them was noticed.
        ASSERT_EQ(now.st_ino != old.st_ino, c.newInode);
        ASSERT_EQ(now.st_mtim.tv_sec == old.st_mtim.tv_sec && now.st_mtim.tv_nsec == old.st_mtim.tv_nsec, c.newInode);

        // Read again by a later run, from the index the first one wrote.
        PhotoFolderLibrary lib(f.options());
        const auto refs = lib.fetchAssets();
        ASSERT_EQ(refs.size(), 1u);
        // The file was read again but not taken for a new photo: its identifier stays and its date
        // changes.
        EXPECT_EQ(refs[0].localIdentifier, before->localIdentifier);
        EXPECT_EQ(refs[0].creationDate, Date(std::chrono::seconds(1'629'012'600)));  // 2021-08-15 07:30 UTC
    }
}

// What another tool did to the listed files, seen without listing the folder
// again: a file trashed, one replaced by a file of another size, one replaced
// by a file of the same size and time (another inode), a Live Photo whose
// video went, and one left alone.
TEST(PhotoFolderLibrary, ChangedAssetsAreThoseWhoseFilesAreGoneOrNoLongerTheSame) {
    LibraryFixture f;
    f.writeJpeg("gone.jpg", makeScene(21));
    f.writeJpeg("resized.jpg", makeScene(22));
    const fs::path swapped = f.writeJpeg("swapped.jpg", makeScene(23));
    f.writeJpeg("kept.jpg", makeScene(24));
    f.writeJpeg("live.jpg", makeScene(25));
    f.writeBytes("live.mov", "motion");
    PhotoFolderLibrary lib(f.options());
    std::map<std::string, std::int64_t, std::less<>> listed;
    // Records what a caller remembers of a listing, the size under each identifier, in the form
    // changedAssets takes.
    for (const auto& ref : lib.fetchAssets()) listed[ref.localIdentifier] = ref.byteSize;
    ASSERT_EQ(listed.size(), 5u);
    const auto refs = lib.fetchAssets();
    // The starting point: with nothing touched, nothing may be reported, not even the Live Photo
    // with its two files.
    EXPECT_TRUE(lib.changedAssets(listed).empty());

    fs::remove(f.root() / "gone.jpg");
    f.writeJpeg("resized.jpg", makeScene(22), "2024:05:01 10:00:00", 40);
    struct stat old {};
    ASSERT_EQ(::stat(swapped.c_str(), &old), 0);
    // As long as the old file but with other contents. It is written beside the old one, so it
    // cannot be given the same inode, and with the times copied as well the inode is the one mark
    // left.
    const fs::path fresh = f.writeBytes(".swapped.new", std::string(std::size_t(old.st_size), 'x'));
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
    fs::rename(fresh, swapped);
    // The picture itself is untouched: losing the video is enough for the Live Photo to count as
    // changed.
    fs::remove(f.root() / "live.mov");

    const std::set<std::string> expected = {test::idNamed(refs, "gone.jpg"), test::idNamed(refs, "resized.jpg"),
                                            test::idNamed(refs, "swapped.jpg"), test::idNamed(refs, "live.jpg")};
    EXPECT_EQ(lib.changedAssets(listed), expected);
    // A size the listing gave that the file no longer has counts as changed,
    // and an identifier the library never knew is gone.
    auto stale = listed;
    // Here the remembered size is altered and not the file, so kept.jpg now counts as changed
    // although nothing happened to it on disk.
    stale[test::idNamed(refs, "kept.jpg")] += 1;
    stale["unknown"] = 10;
    auto more = expected;
    more.insert(test::idNamed(refs, "kept.jpg"));
    more.insert("unknown");
    EXPECT_EQ(lib.changedAssets(stale), more);
}

// With nothing but a home folder the answer is Pictures below it. Once user-dirs.dirs names
// another folder, that one is used.
TEST(PhotoFolderLibrary, TheDefaultRootIsTheXdgPicturesFolder) {
    test::TempDir t;
    Environment env;
    env.home = t.path();
    EXPECT_EQ(PhotoFolderLibrary::defaultRoot(env), t.path() / "Pictures");
    // The value starts with $HOME, which must be replaced by the home of the given environment,
    // and the comment line before it must be skipped.
    t.write(".config/user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(PhotoFolderLibrary::defaultRoot(env), t.path() / "Bilder");
    // The folder has been named but not created yet, so access is denied here and granted one line
    // later, after mkdir.
    EXPECT_FALSE(PhotoFolderLibrary::requestAuthorization(t.path() / "Bilder"));
    EXPECT_TRUE(PhotoFolderLibrary::requestAuthorization(t.mkdir("Bilder")));
}

TEST(PhotoFolderLibrary, AFolderIsReadableRefusedOrMissing) {
    using Access = PhotoFolderLibrary::FolderAccess;
    test::TempDir t;
    const fs::path open = t.mkdir("lib/open");
    const fs::path shut = t.mkdir("lib/shut");
    const fs::path inside = t.mkdir("lib/shut/inner");
    t.write("lib/file.jpg", "x");
    // Write permission alone allows neither listing the folder nor entering it.
    fs::permissions(shut, fs::perms::owner_write, fs::perm_options::replace);
    // Each answer is one bit of the child's exit status, so that one child
    // run as an ordinary account answers them all.
    const int answers = test::runUnprivileged(t.path() / "lib", [&] {
        // The checks run without privileges because the superuser passes over permission bits and
        // would find the shut folder readable.
        int bits = 0;
        bits |= int(PhotoFolderLibrary::folderAccess(open) == Access::readable) << 0;
        bits |= int(PhotoFolderLibrary::folderAccess(shut) == Access::refused) << 1;
        // Below a folder that cannot be entered nothing can be seen.
        bits |= int(PhotoFolderLibrary::folderAccess(inside) == Access::refused) << 2;
        bits |= int(PhotoFolderLibrary::folderAccess(t.path() / "lib/none") == Access::missing) << 3;
        // A path that exists but is a plain file counts as missing, since there is no folder to
        // open.
        bits |= int(PhotoFolderLibrary::folderAccess(t.path() / "lib/file.jpg") == Access::missing) << 4;
        bits |= int(!PhotoFolderLibrary::requestAuthorization(shut)) << 5;
        return bits;
    });
    // The permissions are given back before anything can end the test, so that the temporary
    // folder can be cleared away.
    fs::permissions(shut, fs::perms::owner_all, fs::perm_options::replace);
    // All six bits must be set. A wrong answer shows by its place: 0b111011 would mean that the
    // folder inside the shut one was not reported as refused.
    EXPECT_EQ(answers, 0b111111);
}

}  // namespace PhotoFolderLibraryTest
}  // namespace tessary
