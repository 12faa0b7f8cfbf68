/*
 * Runs PhotoCleaner against a real PhotoFolderLibrary over temporary folders, then checks the
 * returned counters, the files on disk, the Trash and what the library lists afterwards. Each test
 * writes its pictures first, builds the library on that folder, looks up an identifier by file
 * name and hands it to the cleaner, so a file must exist before the library is asked for it.
 * Replaced hooks in the options, an encoder or moveToTrash, steer a run into one chosen branch.
 * Tests that expect something to reach the Trash skip themselves when the fixture's own Trash is
 * not in use.
 */
#include "core/photos/PhotoCleaner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "CraftedPictures.h"
#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "platform/Trash.h"
#include "platform/image/ImageCodec.h"
#include "support/BoundedRun.h"

namespace tessary {
namespace PhotoCleanerTest {
namespace fs = std::filesystem;
using test::LibraryFixture;
using test::makeScene;

// Takes the first asset of that name. The name carries no folder, so two files of one name in
// different folders could not be told apart here.
std::string idOf(PhotoFolderLibrary& lib, std::string_view name) {
    for (const auto& r : lib.fetchAssets())
        if (r.originalFilename == name) return r.localIdentifier;
    // An unknown name gives an empty identifier instead of failing, which is why some callers
    // assert that the result is not empty before they rely on it.
    return {};
}

// The throwing form of is_empty is used: a missing folder raises an exception, so a true answer
// also proves that the staging folder itself outlived the run.
bool isEmptyFolder(const fs::path& p) { return fs::is_empty(p); }

// One picture library and a staging folder of its own for the cleaner. f has to be declared before
// temp: members are initialised in that order, and temp's name is built from f.root().
struct CleanerFixture {
    LibraryFixture f;
    fs::path temp = LibraryFixture::home().mkdir("tmp-" + f.root().filename().string());
    PhotoCleaner::Options cleanerOptions() const {
        // Staging below temp keeps the cleaner's work files out of the library's folder, so a test
        // can check for leftovers in one place.
        PhotoCleaner::Options o;
        o.tempParent = temp;
        return o;
    }
    // A re-encode that shrinks the fixture's pictures: at the cleaner's own
    // quality a HEIC of them is larger than their JPEG, and a still then
    // keeps the photo's bytes.
    PhotoCleaner::Options shrinkingOptions() const {
        PhotoCleaner::Options o = cleanerOptions();
        // The quality the cleaner asks for is ignored in favour of 0.3, while the metadata passes
        // through untouched, so the copies still carry their date and orientation.
        o.encode = [](const Image& image, double, const ImageMetadata& metadata) {
            return PhotoCleaner::heicData(image, 0.3, metadata);
        };
        return o;
    }
};

// Follows one large JPEG through recompress: the original must end in the Trash, and the HEIC that
// replaces it must carry over everything a user would miss.
TEST(PhotoCleaner, RecompressingALargeJpegToHeicKeepsDatePlaceFavouriteAndOrientation) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    CleanerFixture c;
    // Stored sideways: the EXIF orientation turns it upright.
    const Image upright = makeScene(201, 480, 640);
    // Orientations 8 and 6 are opposite quarter turns. The 480 x 640 scene is stored as 640 x 480,
    // and tag 6 turns it back, so the 480 x 640 checked below is reached only if the turn is
    // applied.
    const Image stored = ImageCodec::applyOrientation(upright, 8);
    auto jpeg =
        ImageCodec::encodeJpeg(stored, 98, {test::exifBlock(6, "2023:07:14 18:30:00", 45.5, -73.25), "ICCDATA"});
    ASSERT_TRUE(jpeg);
    c.f.writeBytes("big.jpg", *jpeg);
    PhotoFolderLibrary lib(c.f.options());
    const std::string id = idOf(lib, "big.jpg");
    ASSERT_TRUE(lib.setFavorite(id, true));
    // Read after the favourite is set and before the run, because the original leaves the listing
    // once it is replaced.
    const auto old = lib.assets({id}).at(0);
    // Without this guard the later comparisons of date and place would also hold if both sides had
    // none.
    ASSERT_TRUE(old.creationDate && old.location);

    PhotoCleaner cleaner(lib, c.cleanerOptions());
    auto out = cleaner.recompress({id}, PhotoQuality::high, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->deletedCount, 1);
    EXPECT_EQ(out->failedCount, 0);
    EXPECT_FALSE(fs::exists(c.f.root() / "big.jpg"));
    // The original is moved, not erased: the Trash holds it under files/ with its own name.
    EXPECT_TRUE(fs::exists(c.f.trash() / "files/big.jpg"));
    EXPECT_TRUE(isEmptyFolder(c.temp));

    const auto refs = lib.fetchAssets();
    ASSERT_EQ(refs.size(), 1u);
    const auto& fresh = refs[0];
    ASSERT_TRUE(fresh.originalFilename);
    EXPECT_EQ(fresh.originalFilename, "big.heic");
    EXPECT_TRUE(fresh.isReplacement);
    EXPECT_TRUE(fs::exists(c.f.root() / *fresh.originalFilename));
    // Freed space is the difference between the two files, not the size of the original: a JPEG of
    // 900,000 bytes that becomes a HEIC of 300,000 frees 600,000.
    EXPECT_EQ(out->freedBytes,
              static_cast<std::int64_t>(jpeg->size() - fs::file_size(c.f.root() / *fresh.originalFilename)));
    EXPECT_EQ(fresh.creationDate, old.creationDate);
    EXPECT_TRUE(fresh.isFavorite);
    EXPECT_EQ(lib.assets({fresh.localIdentifier}).at(0).location, old.location);
    EXPECT_EQ(fresh.pixelWidth, 480);
    EXPECT_EQ(fresh.pixelHeight, 640);

    // The file itself carries the EXIF block (now upright) and the profile.
    auto info = ImageCodec::inspect(test::slurp(c.f.root() / *fresh.originalFilename));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->metadata.icc, "ICCDATA");
    const auto fields = Exif::read(info->metadata.exif);
    // The copy's pixels are already upright, so its tag must say 1. A tag of 6 left in place would
    // make a viewer turn the picture a second time.
    EXPECT_EQ(fields.orientation, 1);
    EXPECT_EQ(fields.dateTimeOriginal, "2023:07:14 18:30:00");
    auto full = lib.fullImage(fresh.localIdentifier);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->image.width, 480);
    EXPECT_EQ(full->image.height, 640);
}

// Needs no Trash guard, since a refused re-encode must leave the original where it is.
TEST(PhotoCleaner, AReEncodeThatIsNotSmallerChangesNothing) {
    CleanerFixture c;
    c.f.writeJpeg("small.jpg", makeScene(202));
    PhotoFolderLibrary lib(c.f.options());
    const std::string id = idOf(lib, "small.jpg");
    // Taken after idOf, because listing the folder is what writes the index. An earlier copy would
    // differ for that reason alone.
    const auto indexBefore = test::slurp(c.f.options().indexFile);
    auto options = c.cleanerOptions();
    // Ten million bytes exceed even the raw pixels of the default scene, 320 x 240 x 3 = 230,400,
    // so this result can never count as smaller.
    options.encode = [](const Image&, double, const ImageMetadata&) -> std::optional<std::string> {
        return std::string(10'000'000, 'x');
    };
    PhotoCleaner cleaner(lib, options);
    // The second identifier is well formed but belongs to no asset. Here it counts as a failure,
    // while deleteAssets passes over such an identifier without counting it.
    auto out = cleaner.recompress({id, "7A3C0B0E-0000-4000-8000-000000000000"}, PhotoQuality::medium, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->deletedCount, 0);
    EXPECT_EQ(out->freedBytes, 0);
    EXPECT_EQ(out->failedCount, 2);
    // Each failure names its asset and why, in the order they failed.
    EXPECT_EQ(out->failures,
              (std::vector<PhotoCleanFailure>{{id, "photo.failure.notSmaller"},
                                              {"7A3C0B0E-0000-4000-8000-000000000000", "cleanup.failure.missing"}}));
    EXPECT_EQ(test::slurp(c.f.options().indexFile), indexBefore);
    EXPECT_EQ(c.f.files(), std::vector<std::string>{"small.jpg"});
    EXPECT_TRUE(isEmptyFolder(c.temp));
}

// Uses one library and one cleaner for a refused deletion, a partly stale one and a repeated one.
// The estimate of 9,000 bytes is passed each time and must never turn up as the freed size.
TEST(PhotoCleaner, DeletionCountsOnlyTheBytesThatReallyLeft) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    CleanerFixture c;
    c.f.writeJpeg("a.jpg", makeScene(203));
    c.f.writeJpeg("b.jpg", makeScene(204));
    // Measured now, because the file will have left the folder when the figure is needed.
    const auto sizeA = static_cast<std::int64_t>(fs::file_size(c.f.root() / "a.jpg"));
    auto options = c.f.options();
    bool trashFails = false;
    // Captures trashFails by reference, so changing the flag later still reaches the hook held by
    // the library. The return type is spelled out because the two returns have different types,
    // which a lambda cannot reconcile by itself.
    options.moveToTrash = [&](int dirFd, const std::string& name, dev_t device, ino_t inode,
                              const fs::path& from) -> std::expected<void, Error> {
        if (trashFails) return std::unexpected(Error::fromErrno(EACCES, "no trash"));
        return Trash::moveToTrashAt(dirFd, name, device, inode, from);
    };
    PhotoFolderLibrary lib(options);
    const std::string a = idOf(lib, "a.jpg"), b = idOf(lib, "b.jpg");
    PhotoCleaner cleaner(lib, c.cleanerOptions());

    // Nothing to delete frees nothing, whatever the estimate.
    EXPECT_EQ(cleaner.deleteAssets({}, 9'000)->freedBytes, 0);
    trashFails = true;
    // A Trash that refuses does not fail the call as a whole: a result still comes back, with both
    // photos counted as failed and nothing freed.
    auto failed = cleaner.deleteAssets({a, b}, 9'000);
    EXPECT_EQ(failed->deletedCount, 0);
    EXPECT_EQ(failed->freedBytes, 0);
    EXPECT_EQ(failed->failedCount, 2);
    // Both are named with our reason and the system's.
    ASSERT_EQ(failed->failures.size(), 2u);
    for (const auto& failure : failed->failures) {
        EXPECT_EQ(failure.reasonKey, "cleanup.failure.permission");
        EXPECT_EQ(failure.systemReason, std::strerror(EACCES));
    }
    // Compared as sets, so this check does not depend on the order in which the two photos failed.
    EXPECT_EQ(std::set<std::string>({failed->failures[0].id, failed->failures[1].id}), std::set<std::string>({a, b}));
    EXPECT_TRUE(fs::exists(c.f.root() / "a.jpg"));
    trashFails = false;
    // A vanished identifier is neither freed nor failed.
    auto out = cleaner.deleteAssets({a, "7A3C0B0E-0000-4000-8000-000000000000"}, 9'000);
    EXPECT_EQ(out->deletedCount, 1);
    EXPECT_EQ(out->freedBytes, sizeA);
    EXPECT_EQ(out->failedCount, 0);
    // The photo deleted a moment ago is now just another vanished identifier, so asking again
    // frees nothing and its size is not counted twice.
    EXPECT_EQ(cleaner.deleteAssets({a}, 9'000)->freedBytes, 0);
}

// The second call is made from inside the first one's Trash hook, on the same thread. The overlap
// is therefore certain on every run and needs no timing.
TEST(PhotoCleaner, ASecondCleanupWhileOneRunsIsRefused) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    CleanerFixture c;
    c.f.writeJpeg("a.jpg", makeScene(205));
    auto options = c.f.options();
    // The hook must be in the options before the library exists, and the cleaner needs the
    // library, so the hook reaches the cleaner through a pointer filled in later.
    PhotoCleaner* running = nullptr;
    std::optional<PhotoCleaner::Result> nested;
    options.moveToTrash = [&](int dirFd, const std::string& name, dev_t device, ino_t inode, const fs::path& from) {
        // An empty deletion succeeds on an idle cleaner, so a refusal here can come only from the
        // run in progress.
        nested = running->deleteAssets({}, 0);
        return Trash::moveToTrashAt(dirFd, name, device, inode, from);
    };
    PhotoFolderLibrary lib(options);
    PhotoCleaner cleaner(lib, c.cleanerOptions());
    // Must be set before deleteAssets is called, since the hook dereferences the pointer during
    // that call.
    running = &cleaner;
    auto out = cleaner.deleteAssets({idOf(lib, "a.jpg")}, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->deletedCount, 1);
    // Two layers are checked: the optional shows that the hook ran at all, and the result inside
    // it must hold an error.
    ASSERT_TRUE(nested && !*nested);
    EXPECT_EQ(nested->error(), PhotoCleanRefusal::alreadyRunning);
}

TEST(PhotoCleaner, ALivePhotoBecomesAStillAndItsVideoGoesToo) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    CleanerFixture c;
    c.f.writeJpeg("IMG_1.jpg", makeScene(206), "2022:02:02 02:02:02", 60);
    // The shared stem IMG_1 is what pairs the two files. Five bytes that are no real video are
    // enough for that.
    c.f.writeBytes("IMG_1.mov", "video");
    PhotoFolderLibrary lib(c.f.options());
    const std::string id = idOf(lib, "IMG_1.jpg");
    PhotoCleaner cleaner(lib, c.shrinkingOptions());
    std::stop_source stop;
    // The stop is requested before the call starts, so the run finds it at once and has to leave
    // both files alone.
    stop.request_stop();
    auto cancelled = cleaner.convertLiveToStill({id}, 0, stop.get_token());
    // Cancelling is reported by a flag in an ordinary result, not as an error. The same cleaner
    // then accepts the next call, so a cancelled run does not leave it busy.
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_TRUE(fs::exists(c.f.root() / "IMG_1.mov"));

    auto out = cleaner.convertLiveToStill({id}, 0);
    ASSERT_TRUE(out);
    // Two files leave the folder, but the count is of photos, so the video adds nothing to it.
    EXPECT_EQ(out->deletedCount, 1);
    EXPECT_EQ(out->failedCount, 0);
    EXPECT_FALSE(fs::exists(c.f.root() / "IMG_1.mov"));
    const auto refs = lib.fetchAssets();
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].originalFilename, "IMG_1.heic");
    EXPECT_FALSE(refs[0].isLivePhoto);
    EXPECT_TRUE(isEmptyFolder(c.temp));
}

// A Live Photo made a still or deleted frees what leaves the disk: its video
// with it (a still reported 0 bytes freed, the video's 211,896 uncounted),
// and a still is never larger than its photo (a re-encode that grew it,
// 50,028 to 157,669 bytes, gives way to the photo's own bytes).
TEST(PhotoCleaner, ALivePhotosFreedBytesAreWhatLeftTheDiskAndItsStillNeverGrows) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    enum class Act { still, shrinkingStill, remove };
    struct Case {
        const char* name;
        Act act;
        const char* copy;  // the still, where one is made
    };
    // The name of the copy tells which bytes it holds: the photo's own bytes keep the JPG
    // extension, a re-encode gets HEIC. The deleted photo has no copy, hence the null.
    const Case cases[] = {
        {"still whose re-encode would grow", Act::still, "IMG_7001.JPG"},
        {"still whose re-encode shrinks", Act::shrinkingStill, "IMG_7001.HEIC"},
        {"deleted", Act::remove, nullptr},
    };
    // Adds up the library folder's files independently of the cleaner's bookkeeping. What went to
    // the Trash is no longer among them and so counts as freed.
    const auto diskBytes = [](const LibraryFixture& f) {
        std::int64_t sum = 0;
        for (const auto& rel : f.files()) sum += static_cast<std::int64_t>(fs::file_size(f.root() / rel));
        return sum;
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CleanerFixture c;
        const fs::path photo = c.f.writeJpeg("IMG_7001.JPG", makeScene(212), "2024:03:03 03:03:03", 50);
        const std::string photoBytes = test::slurp(photo);
        c.f.writeBytes("IMG_7001.MOV", std::string(211'896, 'v'));
        PhotoFolderLibrary lib(c.f.options());
        const std::string id = idOf(lib, "IMG_7001.JPG");
        ASSERT_FALSE(id.empty());
        const std::int64_t before = diskBytes(c.f);
        // The figures before the run count the video too.
        const auto refs = lib.fetchAssets();
        ASSERT_EQ(refs.size(), 1u);
        EXPECT_EQ(refs[0].pairedVideoBytes, 211'896);
        // Before a run only the video is promised as reclaimable. What a re-encode saves comes on
        // top, which is why the freed size is later checked as at least 211,896 rather than equal
        // to it.
        const PhotoCategoryResult live{
            PhotoFindingKind::liveSlimmable, {}, {makePhotoAsset(refs[0])}, {}, PhotoAction::convertLiveToStill()};
        EXPECT_EQ(live.reclaimableBytes(), 211'896);

        PhotoCleaner cleaner(lib, k.act == Act::shrinkingStill ? c.shrinkingOptions() : c.cleanerOptions());
        auto out = k.act == Act::remove ? cleaner.deleteAssets({id}, 0) : cleaner.convertLiveToStill({id}, 0);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->deletedCount, 1);
        EXPECT_EQ(out->failedCount, 0);
        EXPECT_FALSE(fs::exists(c.f.root() / "IMG_7001.MOV"));
        // With a photo of 40,000 bytes and a still of 15,000, the folder shrinks from 251,896 to
        // 15,000 and 236,896 are freed. If the still keeps the photo's bytes, exactly the video's
        // 211,896 are.
        EXPECT_EQ(out->freedBytes, before - diskBytes(c.f));
        EXPECT_GE(out->freedBytes, 211'896);
        if (!k.copy) continue;
        const std::string still = test::slurp(c.f.root() / k.copy);
        EXPECT_LE(still.size(), photoBytes.size());
        if (k.act == Act::still) {
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both pictures' binary
            // contents on failure.
            EXPECT_TRUE(still == photoBytes) << "the still is not the photo's own bytes";
        } else {
            EXPECT_LT(still.size(), photoBytes.size());
        }
        const auto after = lib.fetchAssets();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].relativePath, k.copy);
        EXPECT_FALSE(after[0].isLivePhoto);
        EXPECT_EQ(after[0].pairedVideoBytes, 0);
    }
}

// A re-encode and a still in a folder of the user's take their original's
// name with the new extension (upper case after an upper-case one), its
// folder, its file times, its permission bits and its capture date; a file
// already of that name is never replaced.
TEST(PhotoCleaner, NewCopiesKeepTheirOriginalsNameFolderTimesAndCaptureDate) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    // Describes the files around one original. A motion file makes the case a Live Photo, which
    // goes through convertLiveToStill, and its absence sends it through recompress.
    struct Case {
        const char* name;
        const char* original;
        const char* motion;  // a Live Photo's video beside it
        const char* inTheWay;
        bool dangling;  // what is in the way is a link to nothing
        const char* copy;
    };
    // A taken name gets a number before the extension, so IMG_7.heic gives way to IMG_7-1.heic.
    // Beach.Jpg is not wholly upper case and therefore gets the lower-case extension.
    const Case cases[] = {
        {"recompressed", "2023/IMG_1234.jpg", nullptr, nullptr, false, "2023/IMG_1234.heic"},
        {"recompressed from a camera's upper-case name", "2023/IMG_9.JPG", nullptr, nullptr, false, "2023/IMG_9.HEIC"},
        {"still of a mixed-case name", "2023/Beach.Jpg", "2023/Beach.mov", nullptr, false, "2023/Beach.heic"},
        {"still", "2023/IMG_5.jpg", "2023/IMG_5.mov", nullptr, false, "2023/IMG_5.heic"},
        {"recompressed beside a file of its name", "2023/IMG_7.jpg", nullptr, "2023/IMG_7.heic", false,
         "2023/IMG_7-1.heic"},
        {"still beside a link of its name", "2023/IMG_8.jpg", "2023/IMG_8.mov", "2023/IMG_8.heic", true,
         "2023/IMG_8-1.heic"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CleanerFixture c;
        // Stored sideways: the EXIF orientation turns it upright.
        const Image stored = ImageCodec::applyOrientation(makeScene(209, 480, 640), 8);
        auto jpeg = ImageCodec::encodeJpeg(stored, 98, {test::exifBlock(6, "2023:07:14 18:30:00", 45.5, -73.25), {}});
        ASSERT_TRUE(jpeg);
        const fs::path original = c.f.writeBytes(k.original, *jpeg);
        if (k.motion) c.f.writeBytes(k.motion, "video");
        // A check that follows links would report a dangling link as no file at all and think the
        // name free, so this case needs the link itself to be noticed.
        if (k.inTheWay && k.dangling) fs::create_symlink("nowhere.heic", c.f.root() / k.inTheWay);
        if (k.inTheWay && !k.dangling) c.f.writeBytes(k.inTheWay, "the user's own file");
        // Access time first, modification time second, as utimensat expects. The two differ and
        // both have odd nanoseconds, so a swap or a cut to whole seconds would show.
        const struct timespec times[2] = {{1'689'400'000, 123'456'789}, {1'689'359'460, 987'654'321}};
        // Set after the bytes are written, since writing would move the modification time again,
        // and before the library first sees the file.
        ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), times, 0), 0);
        // Kept private by its owner, which the copy stays as well.
        const mode_t mode = k.motion ? 0600 : 0640;
        // chmod is not filtered by the umask, so the file gets exactly this mode. Two different
        // modes are used over the cases, so a copy with one fixed mode could not pass them all.
        ASSERT_EQ(::chmod(original.c_str(), mode), 0);
        PhotoFolderLibrary lib(c.f.options());
        const std::string id = idOf(lib, fs::path(k.original).filename().string());
        ASSERT_FALSE(id.empty());
        const auto old = lib.assets({id}).at(0);

        PhotoCleaner cleaner(lib, k.motion ? c.shrinkingOptions() : c.cleanerOptions());
        auto out = k.motion ? cleaner.convertLiveToStill({id}, 0) : cleaner.recompress({id}, PhotoQuality::high, 0);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->deletedCount, 1);
        std::vector<std::string> expected{k.copy};
        if (k.inTheWay) expected.push_back(k.inTheWay);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(c.f.files(), expected);
        if (k.inTheWay && k.dangling) {
            // Reads the link and not its target, which shows that the link was neither replaced
            // nor redirected.
            EXPECT_EQ(fs::read_symlink(c.f.root() / k.inTheWay), "nowhere.heic");
        } else if (k.inTheWay) {
            EXPECT_EQ(test::slurp(c.f.root() / k.inTheWay), "the user's own file");
        }

        const fs::path copy = c.f.root() / k.copy;
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
        // The mask drops the file type bits, which st_mode also holds, and leaves the permission,
        // set-id and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
        // Reading the original moved its access time: the copy has the one
        // the original took to the Trash.
        struct stat trashed {};
        ASSERT_EQ(::stat((c.f.trash() / "files" / fs::path(k.original).filename()).c_str(), &trashed), 0);
        EXPECT_EQ(st.st_atim.tv_sec, trashed.st_atim.tv_sec);
        EXPECT_EQ(st.st_atim.tv_nsec, trashed.st_atim.tv_nsec);
        auto info = ImageCodec::inspect(test::slurp(copy));
        ASSERT_TRUE(info);
        const auto fields = Exif::read(info->metadata.exif);
        EXPECT_EQ(fields.dateTimeOriginal, "2023:07:14 18:30:00");
        EXPECT_EQ(fields.orientation, 1);
        EXPECT_EQ(info->width, 480);
        EXPECT_EQ(info->height, 640);

        // Found again by a later run under its name, as the cleanup's copy.
        PhotoFolderLibrary later(c.f.options());
        const auto refs = later.fetchAssets();
        // Looked up by path, because a file that was in the way may be listed as well and the
        // order is not known here.
        const auto it = std::find_if(refs.begin(), refs.end(), [&](const auto& r) { return r.relativePath == k.copy; });
        ASSERT_NE(it, refs.end());
        EXPECT_EQ(it->originalFilename, fs::path(k.copy).filename().string());
        EXPECT_EQ(it->creationDate, old.creationDate);
        EXPECT_FALSE(it->isLivePhoto);
        EXPECT_TRUE(it->isReplacement);
        // The copy is an asset of its own and does not take over the original's identifier.
        EXPECT_NE(it->localIdentifier, id);
    }
}

// Pictures that claim far more than their files hold (a HEIF grid naming
// one tile 729 times, a JPEG of 14142 x 14142 cut short behind comments,
// turned by its EXIF orientation) and one of 121 megapixels of real-looking
// data, beyond what the encoder takes: each re-encode is refused quickly and
// in little memory, and the library keeps the file as it was.
TEST(PhotoCleaner, PicturesThatExpandAreRefusedQuicklyInLittleMemory) {
    CleanerFixture c;
    // The bytes are kept beside the names so that each file can be compared in full after its
    // refusal.
    const std::vector<std::pair<std::string, std::string>> files{
        {"grid.heic", test::expandingHeifGrid()},
        {"cut.jpg", test::expandingJpeg(makeScene(207, 512, 512), 14142, 4000, 64 << 10)},
        {"huge.jpg", test::expandingJpeg(makeScene(208, 1024, 1024), 11000, 40'000, 48'000)},
    };
    for (const auto& [name, bytes] : files) c.f.writeBytes(name, bytes);
    PhotoFolderLibrary lib(c.f.options());
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string id = idOf(lib, name);
        ASSERT_FALSE(id.empty());
        // The cleaner is built inside the measured run, so its own memory counts too. The lambda
        // gives 0 for exactly one failure and no deletion, and 1 for anything else.
        const auto outcome = test::boundedRun([&] {
            PhotoCleaner cleaner(lib, c.cleanerOptions());
            const auto out = cleaner.recompress({id}, PhotoQuality::high, 0);
            return out && out->failedCount == 1 && out->deletedCount == 0 ? 0 : 1;
        });
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(test::slurp(c.f.root() / name), bytes);
    }
    EXPECT_TRUE(isEmptyFolder(c.temp));
}

TEST(PhotoCleaner, ARealPhotographIsRecompressed) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    // The picture comes from a tool that may be absent, and then the test is skipped rather than
    // failed.
    const auto photo = test::realPhotograph();
    if (!photo) GTEST_SKIP() << "ImageMagick is not installed";
    CleanerFixture c;
    c.f.writeBytes("rose.jpg", *photo);
    PhotoFolderLibrary lib(c.f.options());
    PhotoCleaner cleaner(lib, c.cleanerOptions());
    const auto out = cleaner.recompress({idOf(lib, "rose.jpg")}, PhotoQuality::high, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->deletedCount, 1);
    EXPECT_EQ(out->failedCount, 0);
    const auto refs = lib.fetchAssets();
    ASSERT_EQ(refs.size(), 1u);
    // 70 x 46 is the size of ImageMagick's built-in rose, so the re-encode must not have scaled
    // it.
    EXPECT_EQ(refs[0].pixelWidth, 70);
    EXPECT_EQ(refs[0].pixelHeight, 46);
    EXPECT_TRUE(refs[0].originalFilename->ends_with(".heic"));
}

}  // namespace PhotoCleanerTest
}  // namespace tessary
