/*
 * Runs photo compression, file replacement and trashing on real files in temporary folders, and
 * checks what is left on disk, what was counted and which failure texts came back. A typical test
 * writes a photo, takes its scan record, disturbs the file or the Trash if the case calls for it,
 * and then calls compressPhotos, replace or trash. The record must come before the disturbance,
 * since the code under test compares the file with it. Trash operations can be passed in as
 * functions that record, delete or refuse; without one, files go to the Trash below XDG_DATA_HOME,
 * which TemporaryDataHome points at a temporary folder.
 */
#include "core/folder/FolderPhotoCompression.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>

#include "core/folder/FolderReplacementJournal.h"
#include "core/folder/FolderTestFiles.h"
#include "core/folder/FolderTrashing.h"
#include "core/i18n/Localization.h"
#include "platform/image/Exif.h"
#include "platform/image/ImageCodec.h"
#include "support/OriginalAttributes.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace FolderPhotoCompressionTest {

namespace fs = std::filesystem;
using namespace FolderCleaner;

// The user's data folder of this test process, with its Trash, set before
// anything asks the platform where it is.
class TemporaryDataHome : public ::testing::Environment {
public:
    // GoogleTest calls this before the first test. The folder is a member because it must last
    // until the final test has ended.
    void SetUp() override {
        dir_ = std::make_unique<test::TempDir>();
        ::setenv("XDG_DATA_HOME", dir_->path().c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }
    // Usable only after SetUp, because getenv gives a null pointer for an unset variable and no
    // path can be built from that.
    static fs::path path() { return fs::path(std::getenv("XDG_DATA_HOME")); }

private:
    std::unique_ptr<test::TempDir> dir_;
};
// The constant exists for its initialiser, which registers the environment before the tests start.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kDataHome = ::testing::AddGlobalTestEnvironment(new TemporaryDataHome);

// A TIFF block holding one tag: the orientation.
std::string exifWithOrientation(int orientation) {
    // The explicit lengths are needed because the literals contain zero bytes, where a string made
    // from the pointer alone would end. "MM" selects big-endian numbers, and the offset 8 places
    // the directory right behind this 8-byte header.
    std::string t = std::string("MM\0*", 4) + std::string("\0\0\0\x08", 4);
    t += std::string("\0\x01", 2);                    // one entry
    t += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // orientation, SHORT, count 1
    // A SHORT sits at the left of its four-byte value field, so orientation 6 is stored as 00 06
    // 00 00. The number has to fit into one byte.
    t += std::string(1, '\0') + static_cast<char>(orientation) + std::string(2, '\0');
    t += std::string(4, '\0');  // no next IFD
    return t;
}

// Random pixels compress badly, so a high-quality JPEG of them is large and leaves a lower quality
// plenty to save. A fixed seed repeats the picture from run to run.
Image noise(int width, int height, unsigned seed) {
    Image image;
    image.width = width;
    image.height = height;
    // The cast comes first so that the whole product is computed in size_t and not in int.
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(seed);
    // The distribution works on int because the standard does not allow it for 8-bit types; the
    // range 0 to 255 makes the later cast lossless.
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : image.rgb) b = static_cast<std::uint8_t>(byte(random));
    return image;
}

ReplaceOptions withTrash(TrashOperation trash) {
    ReplaceOptions options;
    options.trash = std::move(trash);
    return options;
}

// Deletes the file and reports success, for tests that need a willing Trash but do not look at
// what it received.
TrashOperation removing() {
    return [](const fs::path& p) -> std::expected<void, Error> {
        fs::remove(p);
        return {};
    };
}

// Arbitrary bytes are enough, as the tests only compare the profile read back with the one
// written.
const std::string kIcc = std::string("an ICC profile stand-in ") + std::string(200, 'p');

FolderMediaFile scanned(const fs::path& p) { return test::scannedFile(p); }

// EXPECT is used because ASSERT cannot leave a function that returns a value. If the encoding
// fails, an empty file is written and the test goes on with the failure recorded.
fs::path writeJpeg(const test::TempDir& dir, std::string_view name, const Image& image, int quality,
                   const ImageMetadata& metadata = {}) {
    auto bytes = ImageCodec::encodeJpeg(image, quality, metadata);
    EXPECT_TRUE(bytes.has_value());
    return dir.write(name, bytes ? *bytes : std::string());
}

// Sorted because directory iteration has no fixed order. Hidden names are listed too, so leftover
// scratch files show up in a comparison.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FolderPhotoCompression, ANoisyJpegBecomesSmallerInPlaceWithItsMetadataAndTheOriginalInTheTrash) {
    test::TempDir dir;
    const Image picture = noise(640, 480, 1);
    // Orientation 6 asks for a quarter turn, so the 640 by 480 picture has to come out as 480 by
    // 640.
    const fs::path photo = writeJpeg(dir, "photos/photo.jpg", picture, 98, ImageMetadata{exifWithOrientation(6), kIcc});
    // Backdating comes before the scan record, so that the record holds the old date and the file
    // counts as unchanged. The same date is expected on the new file at the end.
    test::backdate(photo);
    const std::string before = test::readFile(photo);
    std::vector<std::string> done;
    // The empty compressor selects the built-in encoder, and with no options given the original
    // goes to the Trash of the temporary data home.
    const auto outcome = compressPhotos({scanned(photo)}, 2, {}, [&](const std::string& n) { done.push_back(n); });

    EXPECT_EQ(outcome.processed, 1) << (outcome.failureDetails.empty() ? "" : outcome.failureDetails.front());
    EXPECT_EQ(done, std::vector<std::string>{"photo.jpg"});
    const std::string after = test::readFile(photo);
    EXPECT_LT(after.size(), before.size());
    // The saving is the difference between the two sizes, even though the original still takes up
    // room in the Trash.
    EXPECT_EQ(outcome.freedBytes, static_cast<std::int64_t>(before.size() - after.size()));
    const auto decoded = ImageCodec::decode(after);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->image.width, 480) << "turned upright";
    EXPECT_EQ(decoded->image.height, 640);
    // The pixels are already turned, so the tag must say upright or a viewer would turn them a
    // second time.
    EXPECT_EQ(Exif::read(decoded->metadata.exif).orientation, 1);
    EXPECT_FALSE(decoded->metadata.exif.empty());
    EXPECT_EQ(decoded->metadata.icc, kIcc);
    test::expectBackdated(photo);

    // The data home is shared by the whole process, so a test that looks for an exact name in the
    // Trash needs one that no other test sends there.
    const fs::path trashed = TemporaryDataHome::path() / "Trash/files/photo.jpg";
    ASSERT_TRUE(fs::exists(trashed));
    EXPECT_EQ(test::readFile(trashed), before);
    EXPECT_EQ(entries(dir / "photos"), std::vector<std::string>{"photo.jpg"}) << "no scratch left";
    // A finished replacement must leave no entry behind in the journal.
    EXPECT_TRUE(FolderReplacementJournal::entries(FolderReplacementJournal::defaultPath()).empty());
}

TEST(FolderPhotoCompression, AHeicPhotoKeepsItsMetadataToo) {
    test::TempDir dir;
    auto heic = ImageCodec::encodeHeic(noise(128, 96, 10), 0.95, ImageMetadata{exifWithOrientation(8), kIcc});
    ASSERT_TRUE(heic.has_value());
    const fs::path photo = dir.write("p.heic", *heic);
    // Calls the encoding step directly, so no file is replaced and the Trash is not involved.
    const auto again = compressedData(photo, FolderContentType::heic);
    ASSERT_TRUE(again.has_value());
    const auto decoded = ImageCodec::decode(*again);
    ASSERT_TRUE(decoded.has_value());
    // HEIF turns its pictures by its own transform boxes, never by the EXIF
    // tag; the tag is reset all the same so that no reader turns them twice.
    EXPECT_EQ(decoded->image.width, 128);
    EXPECT_FALSE(decoded->metadata.exif.empty());
    EXPECT_EQ(Exif::read(decoded->metadata.exif).orientation, 1);
    EXPECT_EQ(decoded->metadata.icc, kIcc);
}

TEST(FolderPhotoCompression, AnOversizedPhotoIsScaledToTheLongSideLimit) {
    test::TempDir dir;
    const fs::path photo = writeJpeg(dir, "wide.jpg", noise(6000, 400, 2), 95);
    const auto outcome = compressPhotos({scanned(photo)}, 1, {}, {}, withTrash(removing()));
    ASSERT_EQ(outcome.processed, 1);
    const auto decoded = ImageCodec::decode(test::readFile(photo));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->image.width, photoMaxPixel);
    // The height shrinks by the same factor as the width, photoMaxPixel / 6000, which takes 400 to
    // about 269; the margin of 1 leaves room for rounding.
    EXPECT_NEAR(decoded->image.height, 269, 1);
}

TEST(FolderPhotoCompression, PhotosThatCannotOrNeedNotBeReplacedStayUntouched) {
    test::TempDir dir;
    const fs::path a = writeJpeg(dir, "a.jpg", noise(64, 64, 3), 90);
    const fs::path b = writeJpeg(dir, "b.jpg", noise(64, 64, 4), 90);
    const fs::path c = writeJpeg(dir, "c.jpg", noise(64, 64, 5), 90);
    const fs::path d = writeJpeg(dir, "d.jpg", noise(64, 64, 6), 90);
    const auto files = std::vector{scanned(a), scanned(b), scanned(c), scanned(d)};
    // A valid picture of 8 by 8 pixels, smaller than any of the photos. It would be accepted for
    // c.jpg if the change since the scan were not noticed.
    const std::string smaller = *ImageCodec::encodeJpeg(noise(8, 8, 7), 50);
    // a: same size (left alone), b: nothing, c: changed since the scan,
    // d: bytes that do not decode.
    const PhotoCompressor compressor = [&](const FolderMediaFile& f) -> std::optional<std::string> {
        // These bytes do not decode, yet a.jpg appears in no failure text: output that saves
        // nothing is set aside without being reported as bad.
        if (f.url == a.string()) return std::string(static_cast<std::size_t>(f.size), 'x');
        if (f.url == b.string()) return std::nullopt;
        // Ten bytes are fewer than the photo has, so this output passes as a saving and is refused
        // for not decoding.
        if (f.url == d.string()) return std::string(10, 'z');
        return smaller;
    };
    // The temporary stream closes at the end of the statement, so the added bytes are in the file
    // before it is read again.
    std::ofstream(c, std::ios::app) << "edited";
    const std::string cBefore = test::readFile(c);
    std::vector<std::string> done;
    // A worker count of 0 still handles the files, one after another. The callback also runs for
    // photos that are skipped or fail, so progress reaches the full count.
    const auto outcome = compressPhotos(files, 0, compressor, [&](const std::string& n) { done.push_back(n); });
    EXPECT_EQ(outcome.processed, 0);
    EXPECT_EQ(done, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"})) << "one at a time, in order";
    EXPECT_EQ(outcome.failureDetails, (std::vector<std::string>{"b.jpg \u2014 " + L("folder.fail.encodeFailed"),
                                                                "c.jpg \u2014 " + L("folder.fail.sourceChanged"),
                                                                "d.jpg \u2014 " + L("folder.fail.badOutput")}));
    EXPECT_EQ(test::readFile(c), cBefore);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
}

TEST(FolderPhotoCompression, ARefusingTrashLeavesThePhotoAsItWas) {
    test::TempDir dir;
    const fs::path photo = writeJpeg(dir, "photos/p.jpg", noise(320, 240, 8), 98);
    const std::string before = test::readFile(photo);
    std::vector<fs::path> offered;
    // The callback reads the file during the call, which shows that the old photo carries its own
    // name at the moment it is offered. The journal has a path of its own, so its absence
    // afterwards can be checked.
    const ReplaceOptions refusing{.trash = [&](const fs::path& p) -> std::expected<void, Error> {
                                      offered.push_back(p);
                                      EXPECT_EQ(test::readFile(p), before) << "only the old photo is offered";
                                      // ENOTSUP is the code that leads to the "noTrash" text
                                      // expected below.
                                      return std::unexpected(Error::fromErrno(ENOTSUP, "no trash", p.string()));
                                  },
                                  .journal = dir / "journal.json"};
    const auto outcome = compressPhotos({scanned(photo)}, 1, {}, {}, refusing);
    EXPECT_EQ(outcome.processed, 0);
    ASSERT_EQ(offered.size(), 1U);
    EXPECT_EQ(offered.front().filename(), "p.jpg") << "the Trash sees the photo's own name";
    EXPECT_EQ(outcome.failureDetails, std::vector<std::string>{"p.jpg \u2014 " + L("folder.fail.fs.noTrash")});
    EXPECT_EQ(test::readFile(photo), before);
    EXPECT_EQ(entries(dir / "photos"), std::vector<std::string>{"p.jpg"});
    EXPECT_FALSE(fs::exists(dir / "journal.json"));
}

TEST(FolderPhotoCompression, AFolderThatCannotBeWrittenFailsWithThePermissionText) {
    test::TempDir dir;
    const fs::path photo = writeJpeg(dir, "locked/p.jpg", noise(320, 240, 9), 98);
    const std::string before = test::readFile(photo);
    const auto file = scanned(photo);
    const std::string expected = "p.jpg \u2014 " + L("folder.fail.fs.permission");
    // Permission bits do not hold back the superuser, hence the unprivileged run. The body answers
    // by number: 1 for a photo that was processed, 2 for a wrong failure text, 3 for changed
    // contents and 0 if all is as expected.
    const int rc = test::runUnprivileged(dir.path(), [&] {
        // Read and search rights still let the photo be opened; without the write right no entry
        // can be created, renamed or removed in the folder.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        const auto outcome = compressPhotos({file}, 1, {}, {}, withTrash(removing()));
        if (outcome.processed != 0) return 1;
        if (outcome.failureDetails != std::vector<std::string>{expected}) return 2;
        return test::readFile(photo) == before ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
    // An ordinary user could not delete the folder's contents later without the write right.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(entries(dir / "locked"), std::vector<std::string>{"p.jpg"});
}

TEST(FolderPhotoCompression, ANewExtensionTakesTheFirstFreeName) {
    test::TempDir dir;
    const fs::path clip = dir.write("v/clip.AVI", "old");
    test::backdate(clip);
    // Occupies the name that clip.AVI would get with its new extension, so the next one,
    // clip-1.mp4, is expected.
    dir.write("v/clip.mp4", "someone else's");
    const fs::path output = dir.write("v/.morvanta-tmp-x.mp4", "new");
    std::vector<fs::path> trashed;
    // The first attempt is refused by the Trash. It must put the output back under its own name,
    // because the second attempt passes the same two paths again.
    const auto moved = replace(clip, output, "mp4", withTrash([&](const fs::path& p) -> std::expected<void, Error> {
                                   trashed.push_back(p);
                                   return std::unexpected(Error::fromErrno(EACCES, "no", p.string()));
                               }));
    ASSERT_FALSE(moved);
    EXPECT_EQ(test::readFile(output), "new") << "moved back when the Trash refused";
    EXPECT_EQ(test::readFile(clip), "old");
    const auto done = replace(clip, output, "mp4", withTrash(removing()));
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, dir / "v/clip-1.mp4");
    EXPECT_EQ(test::readFile(*done), "new");
    // The new file takes over the date of the clip it replaces, although its name is different.
    test::expectBackdated(*done);
}

// The values fit half the argument, rounded down and held between 2 and 4: 5 gives 2, 6 gives 3,
// and 16 would give 8 but stops at 4.
TEST(FolderPhotoCompression, WorkerCounts) {
    EXPECT_EQ(photoConcurrency(3), 2);
    EXPECT_EQ(photoConcurrency(5), 2);
    EXPECT_EQ(photoConcurrency(6), 3);
    EXPECT_EQ(photoConcurrency(16), 4);
}

TEST(FolderTrashing, TheTrashReceivesTheUnchangedFilesInOrder) {
    test::TempDir dir;
    const auto a = scanned(dir.write("a.jpg", "aaaa"));
    const auto b = scanned(dir.write("b.jpg", "bb"));
    const auto c = scanned(dir.write("c.jpg", "cccccc"));
    auto undated = scanned(dir.write("d.jpg", "d"));
    // A record without a date must not count as changed, so this file still reaches the Trash
    // operation.
    undated.modified.reset();
    // Grows b.jpg from 2 to 7 bytes after its record was taken, so it is reported as changed and
    // never offered to the Trash.
    std::ofstream(b.url, std::ios::app) << "grown";
    std::vector<std::string> trashed;
    std::vector<std::string> done;
    const auto outcome = trash(
        {a, b, c, undated}, [&](const std::string& n) { done.push_back(n); },
        [&](const fs::path& p) -> std::expected<void, Error> {
            // The name is noted before the refusal, so d.jpg is in this list although it was not
            // taken.
            trashed.push_back(p.filename().string());
            if (p.filename() == "d.jpg") return std::unexpected(Error::fromErrno(EROFS, "ro"));
            return {};
        });
    EXPECT_EQ(trashed, (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(done, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(outcome.processed, 2);
    // Only the accepted files count: 4 bytes of a.jpg and 6 of c.jpg.
    EXPECT_EQ(outcome.freedBytes, 10);
    EXPECT_EQ(outcome.failureDetails, (std::vector<std::string>{"b.jpg \u2014 " + L("folder.fail.sourceChanged"),
                                                                "d.jpg \u2014 " + L("folder.fail.fs.readOnly")}));
    EXPECT_TRUE(fs::exists(undated.url)) << "a refused Trash never deletes";
}

TEST(FolderTrashing, TheRealTrashTakesAFileAndRefusalIsNoDeletion) {
    test::TempDir dir;
    const auto file = scanned(dir.write("dup.jpg", "copy"));
    // Without a Trash operation of its own, the call uses the platform's Trash, here the one in
    // the temporary data home.
    const auto outcome = trash({file});
    EXPECT_EQ(outcome.processed, 1);
    EXPECT_FALSE(fs::exists(file.url));
    EXPECT_TRUE(fs::exists(TemporaryDataHome::path() / "Trash/files/dup.jpg"));
}

// A copy is trashed only while the file its group keeps is still the one
// the scan saw: gone, or a link now, the copy stays ("changed"). A copy
// with another hard link frees nothing.
TEST(FolderTrashing, ACopyGoesOnlyWhileItsKeptFileStandsAndAHardLinkFreesNothing) {
    // The first two cases disturb the kept file; the third leaves it alone and gives the copy a
    // second name.
    enum class Keeper { gone, link, hardLinkedCopy };
    for (const Keeper keeper : {Keeper::gone, Keeper::link, Keeper::hardLinkedCopy}) {
        // The cast is needed because a scoped enum cannot be streamed; a trace of 0, 1 or 2
        // follows the order of the enumerators.
        SCOPED_TRACE(static_cast<int>(keeper));
        test::TempDir dir;
        const auto kept = scanned(dir.write("a.jpg", "same bytes"));
        const auto copy = scanned(dir.write("sub/b.jpg", "same bytes"));
        if (keeper == Keeper::gone) fs::remove(kept.url);
        if (keeper == Keeper::link) {
            fs::remove(kept.url);
            // The link leads to the copy itself, so reading through it would show the same bytes.
            // Trashing the copy would then remove the last real file and leave a link to nothing.
            fs::create_symlink(copy.url, kept.url);
        }
        // A further hard link changes neither the size nor the modification time, so the copy
        // still counts as unchanged and is trashed.
        if (keeper == Keeper::hardLinkedCopy) fs::create_hard_link(copy.url, dir / "elsewhere.jpg");
        std::vector<std::string> trashed;
        // The last argument pairs the path of a copy with the scan record of the file its group
        // keeps; that record is what the kept file is checked against.
        const auto outcome = trash({copy}, {},
                                   [&](const fs::path& p) -> std::expected<void, Error> {
                                       trashed.push_back(p.filename().string());
                                       fs::remove(p);
                                       return {};
                                   },
                                   {{copy.url, kept}});
        if (keeper == Keeper::hardLinkedCopy) {
            EXPECT_EQ(outcome.processed, 1);
            EXPECT_EQ(outcome.freedBytes, 0) << "the bytes stay under the other name";
            EXPECT_EQ(trashed, std::vector<std::string>{"b.jpg"});
        } else {
            EXPECT_EQ(outcome.processed, 0);
            EXPECT_EQ(outcome.freedBytes, 0);
            EXPECT_EQ(outcome.failureDetails,
                      std::vector<std::string>{"b.jpg \u2014 " + L("folder.fail.sourceChanged")});
            EXPECT_TRUE(trashed.empty());
            EXPECT_EQ(test::readFile(copy.url), "same bytes");
        }
    }
}

// A photo replaced after the scan by a link is "changed", not a failed
// encoding, and the link's target is untouched; one replaced by a FIFO is
// "changed" too and never waited on.
TEST(FolderPhotoCompression, APhotoReplacedByALinkOrAFifoIsChangedAndNeverWaitedOn) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "link");
        test::TempDir dir;
        const fs::path photo = writeJpeg(dir, "p.jpg", noise(320, 240, 11), 98);
        // The target is a photo that could be compressed too, so following the link would show up
        // as changed bytes in it.
        const fs::path target = writeJpeg(dir, "elsewhere/t.jpg", noise(320, 240, 12), 98);
        const std::string targetBytes = test::readFile(target);
        const auto file = scanned(photo);
        fs::remove(photo);
        if (fifo) {
            // Opening a FIFO for reading normally blocks until something opens it for writing,
            // which is how a careless read would hang here.
            ASSERT_EQ(::mkfifo(photo.c_str(), 0600), 0);
        } else {
            fs::create_symlink(target, photo);
        }
        // The explicit launch policy starts a thread at once; a deferred call would not run until
        // get() and would make the time limit below useless.
        auto running =
            std::async(std::launch::async, [&] { return compressPhotos({file}, 1, {}, {}, withTrash(removing())); });
        // A generous bound, only as a safety net: a reader stuck on the FIFO
        // is let go so that the test can end.
        if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // With O_NONBLOCK, opening for writing fails at once if nobody is reading, so this
            // cannot hang in turn. If a reader is waiting, the open releases it and the close
            // gives it an end of file. This has to happen before get(), which waits without a
            // limit.
            const int writer = ::open(photo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "the cleanup waited on the FIFO";
        }
        const auto outcome = running.get();
        EXPECT_EQ(outcome.processed, 0);
        EXPECT_EQ(outcome.failureDetails, std::vector<std::string>{"p.jpg \u2014 " + L("folder.fail.sourceChanged")});
        EXPECT_EQ(test::readFile(target), targetBytes);
    }
}

}  // namespace FolderPhotoCompressionTest
}  // namespace tessary
