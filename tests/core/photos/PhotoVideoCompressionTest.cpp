/*
 * Runs PhotoVideoCompression::compress on a real folder library and checks the returned counts
 * against what is then in the folder, the Trash and the scratch directory. Each test puts files in
 * the fixture's root, opens a PhotoFolderLibrary on it, and fills Params with identifiers, a
 * validator, an exporter and a temp parent. Tests about media content pair real clips with the
 * real validator; tests about bookkeeping write a few plain bytes and accept any copy. Identifiers
 * must be read before the run, because a slimmed video comes back under a new one.
 */
#include "core/photos/PhotoVideoCompression.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "PhotoLibraryFixture.h"
#include "core/folder/FolderVideoReplacement.h"
#include "core/media/VideoCompressor.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "platform/ProcessRunner.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace PhotoVideoCompressionTest {

namespace fs = std::filesystem;
using test::LibraryFixture;

// Adapts FolderVideoReplacement's check to the validator's signature and hands the run's stop
// token on. Tests whose files are not real videos use a stub that returns true instead.
bool realValidation(const fs::path& original, const fs::path& copy, std::stop_token stop) {
    return FolderVideoReplacement::validates(original, copy, {}, stop, {});
}

// Makes an exporter that really encodes, so the result can be inspected for codec and tracks. The
// copy goes under the directory the run hands in, which lets a test see from its scratch folder
// whether anything was left behind.
PhotoVideoCompression::Exporter fastExporter() {
    return [](const fs::path& source, VideoQuality quality, const fs::path& dir) {
        VideoCompressor::ExportOptions options;
        options.scratchDir = dir;
        options.lane = EncoderLane::share(3, "ultrafast");
        options.log = {};
        return VideoCompressor::exportFile(source, quality, options);
    };
}

// An exporter that writes `bytes` as the copy of every video.
PhotoVideoCompression::Exporter fakeExporter(std::string bytes, std::function<void()> onCall = {}) {
    // The bytes and the hook are captured by value because the exporter is stored in Params and
    // called after this function has returned. Whatever the hook itself refers to must still
    // outlive the run.
    return [bytes, onCall](const fs::path&, VideoQuality, const fs::path& dir) -> std::optional<fs::path> {
        if (onCall) onCall();
        // One counter serves all exporters made here, so two copies never share a name even in the
        // same directory. It is atomic because exports may overlap when a test leaves
        // maxConcurrent at its default.
        static std::atomic<int> n = 0;
        const fs::path out = dir / ("copy-" + std::to_string(++n) + ".mov");
        std::ofstream(out, std::ios::binary) << bytes;
        return out;
    };
}

// Keeps the order of the input, so two listings can be compared as whole vectors.
std::vector<std::string> ids(const std::vector<PhotoVideoAssetRef>& videos) {
    std::vector<std::string> out;
    for (const auto& v : videos) out.push_back(v.localIdentifier);
    return out;
}

// Records the progress reports in order of arrival. The callback holds a pointer to this object,
// so it has to stay in place until the run is over.
struct Progress {
    std::vector<std::pair<int, int>> calls;
    std::function<void(int, int)> callback() {
        return [this](int done, int total) { calls.emplace_back(done, total); };
    }
};

TEST(PhotoVideoCompression, LowestPresetMakesHevcAssetsKeepingDatePlaceAndFavourite) {
    // GLib remembers the home folder it first read. If that happened before the fixture could
    // redirect it, the Trash would be the real one, so the test is skipped.
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    test::TempDir scratch;
    fs::copy_file(test::testClip("library.mov"), f.root() / "a.mov");
    fs::copy_file(test::testClip("library.mov"), f.root() / "b.mov");
    PhotoFolderLibrary lib(f.options());
    const auto before = lib.fetchVideos();
    ASSERT_EQ(before.size(), 2u);
    // Marks one of the two videos, so that a count of exactly one afterwards rules out both a lost
    // mark and a mark given to both copies.
    ASSERT_TRUE(lib.setFavorite(before[0].localIdentifier, true));
    // Read after the mark is set and before the run, which takes these identifiers out of the
    // library.
    const auto originals = lib.assets(ids(before));

    PhotoVideoCompression::Params params;
    params.ids = ids(before);
    params.ids.push_back("7A3C0B0E-0000-4000-8000-000000000000");  // gone meanwhile
    params.quality = VideoQuality::low360;
    params.validate = realValidation;
    params.exporter = fastExporter();
    params.tempParent = scratch.path();
    Progress progress;
    params.onProgress = progress.callback();
    const auto outcome = PhotoVideoCompression::compress(lib, lib, params);

    EXPECT_EQ(outcome.deletedCount, 2);
    EXPECT_EQ(outcome.failedCount, 1);
    EXPECT_GT(outcome.freedBytes, 0);
    // Three identifiers were asked for and the unknown one is already counted as done in the first
    // report, hence 1 of 3 and not 0 of 3.
    EXPECT_EQ(progress.calls.front(), std::make_pair(1, 3));
    EXPECT_EQ(progress.calls.back(), std::make_pair(3, 3));
    const auto after = lib.fetchVideos();
    ASSERT_EQ(after.size(), 2u);
    for (const auto& v : after) {
        // The copies end up with the originals' file names but must not reuse their identifiers.
        EXPECT_EQ(std::count(params.ids.begin(), params.ids.end(), v.localIdentifier), 0);
        const auto file = lib.videoFile(v.localIdentifier);
        ASSERT_TRUE(file);
        const auto written = test::inspect(file->path);
        ASSERT_TRUE(written.first(MediaKind::video));
        EXPECT_EQ(written.first(MediaKind::video)->codecName, "hevc");
        // The hvc1 tag, rather than hev1, is what Apple's players expect for HEVC in a MOV file.
        EXPECT_EQ(written.first(MediaKind::video)->codecTagText, "hvc1");
        EXPECT_TRUE(written.first(MediaKind::audio));
    }
    // Creation date, place and favourite mark carried over, one each.
    auto carried = lib.assets(ids(after));
    ASSERT_EQ(carried.size(), 2u);
    int favourites = 0;
    for (const auto& a : carried) {
        // Comparing both copies with the first original is enough: the two originals are the same
        // clip and share date and place.
        EXPECT_EQ(a.creationDate, originals[0].creationDate);
        EXPECT_EQ(a.location, originals[0].location);
        // Two missing places would compare equal above, so this makes sure there was a place to
        // carry over.
        ASSERT_TRUE(a.location);
        favourites += a.isFavorite ? 1 : 0;
    }
    EXPECT_EQ(favourites, 1);
    // The originals are in the Trash, recoverable, and their copies took
    // their names; no copy is left behind.
    EXPECT_EQ(lib.recentlyDeleted().size(), 2u);
    EXPECT_EQ(f.files(), (std::vector<std::string>{"a.mov", "b.mov"}));
    // The Trash keeps the items themselves in its "files" folder, as the freedesktop layout has
    // it.
    EXPECT_TRUE(fs::exists(f.trash() / "files/a.mov"));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// The container's creation time as ffprobe reads it; empty when none.
std::string probedCreationTime(const fs::path& file) {
    ProcessRunner::Request request;
    request.executable = "ffprobe";
    // Asks for the one tag and prints its bare value: p=0 drops the section name that the csv
    // writer would put in front.
    request.arguments = {"-v", "error", "-show_entries", "format_tags=creation_time", "-of", "csv=p=0", file.string()};
    const auto result = ProcessRunner::run(request);
    // An ASSERT cannot be used in a function that returns a value, so a failed start is recorded
    // here and the next line keeps the empty result from being read.
    EXPECT_TRUE(result && result->succeeded()) << file;
    if (!result) return {};
    std::string text = result->standardOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A slimmed video in a folder of the user's stays there under its own name
// with its file times and its container's creation time; another file of
// the copy's name beside it is never replaced.
TEST(PhotoVideoCompression, ASlimmedVideoKeepsItsNameFolderTimesAndCreationTime) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    test::TempDir scratch;
    fs::create_directories(f.root() / "2023");
    fs::copy_file(test::testClip("library.mov"), f.root() / "2023/clip.mov");
    fs::copy_file(test::testClip("library.mov"), f.root() / "2023/IMG_2.MOV");
    f.writeBytes("2023/IMG_2.mov", "the user's own file");
    // Access time first, then modification time. The nanoseconds are set so that a copy rounded to
    // whole seconds fails, and both times lie weeks after the clip's creation time, so the two
    // cannot be mistaken for each other.
    const struct timespec times[2] = {{1'689'400'000, 123'456'789}, {1'689'359'460, 987'654'321}};
    for (const char* name : {"2023/clip.mov", "2023/IMG_2.MOV"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (f.root() / name).c_str(), times, 0), 0);
    // The first 19 characters are the date and time down to the second; any fraction and the zone
    // mark are cut off. This checks the clip itself before the copies are held to the same value.
    ASSERT_EQ(probedCreationTime(f.root() / "2023/clip.mov").substr(0, 19), "2023-06-01T10:00:00");
    PhotoFolderLibrary lib(f.options());
    std::vector<std::string> chosen;
    for (const auto& v : lib.fetchVideos())
        if (v.relativePath != "2023/IMG_2.mov") chosen.push_back(v.localIdentifier);
    ASSERT_EQ(chosen.size(), 2u);

    PhotoVideoCompression::Params params;
    params.ids = chosen;
    params.quality = VideoQuality::low360;
    params.validate = realValidation;
    params.exporter = fastExporter();
    params.tempParent = scratch.path();
    const auto outcome = PhotoVideoCompression::compress(lib, lib, params);
    ASSERT_EQ(outcome.deletedCount, 2);

    // A file whose name differs only in case is another file: the copy of
    // IMG_2.MOV takes its original's own name back.
    EXPECT_EQ(f.files(), (std::vector<std::string>{"2023/IMG_2.MOV", "2023/IMG_2.mov", "2023/clip.mov"}));
    EXPECT_EQ(test::slurp(f.root() / "2023/IMG_2.mov"), "the user's own file");
    for (const char* name : {"2023/clip.mov", "2023/IMG_2.MOV"}) {
        SCOPED_TRACE(name);
        const fs::path copy = f.root() / name;
        struct stat st {};
        // Taken before the copy is inspected and probed below, since reading it could move its
        // access time.
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
        // Reading the original moved its access time: the copy has the one
        // the original took to the Trash.
        struct stat trashed {};
        // Items lie in the Trash under their bare file name, without the "2023" folder.
        ASSERT_EQ(::stat((f.trash() / "files" / fs::path(name).filename()).c_str(), &trashed), 0);
        EXPECT_EQ(st.st_atim.tv_sec, trashed.st_atim.tv_sec);
        EXPECT_EQ(st.st_atim.tv_nsec, trashed.st_atim.tv_nsec);
        const auto written = test::inspect(copy);
        ASSERT_TRUE(written.first(MediaKind::video));
        EXPECT_EQ(written.first(MediaKind::video)->codecName, "hevc");
        EXPECT_EQ(probedCreationTime(copy).substr(0, 19), "2023-06-01T10:00:00");
    }
    // Found again by a later run under their names, as the cleanup's copies.
    PhotoFolderLibrary later(f.options());
    int copies = 0;
    for (const auto& v : later.fetchVideos()) {
        if (v.relativePath == "2023/IMG_2.mov") continue;
        ++copies;
        // The creation date comes from the container: the file's modification time is in July,
        // some 43 days later.
        EXPECT_EQ(v.creationDate, Date(std::chrono::seconds(1'685'613'600)));  // 2023-06-01 10:00 UTC
        EXPECT_EQ(std::count(chosen.begin(), chosen.end(), v.localIdentifier), 0);
    }
    EXPECT_EQ(copies, 2);
}

TEST(PhotoVideoCompression, AFailedChangeLeavesTheLibraryAsItWasAndNoCopy) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    test::TempDir scratch;
    f.writeBytes("a.mov", std::string(5000, 'a'));
    f.writeBytes("b.mov", std::string(5000, 'b'));
    auto options = f.options();
    // Lets every step pass but the one called "trashed", so the change breaks off there for both
    // videos.
    options.fault = [](std::string_view step) -> std::optional<Error> {
        if (step == "trashed") return Error::other("injected");
        return std::nullopt;
    };
    PhotoFolderLibrary lib(options);
    const auto before = lib.fetchVideos();
    const auto filesBefore = f.files();

    PhotoVideoCompression::Params params;
    params.ids = ids(before);
    params.validate = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
    // Five bytes against 5000: the copies pass as smaller, so the failures counted below come from
    // the injected error.
    params.exporter = fakeExporter("small");
    params.tempParent = scratch.path();
    const auto outcome = PhotoVideoCompression::compress(lib, lib, params);

    EXPECT_EQ(outcome.deletedCount, 0);
    EXPECT_EQ(outcome.freedBytes, 0);
    EXPECT_EQ(outcome.failedCount, 2);
    EXPECT_EQ(f.files(), filesBefore);
    // The same identifiers in the same order: undoing the change must leave the originals as the
    // same assets, not as new ones.
    EXPECT_EQ(ids(lib.fetchVideos()), ids(before));
    EXPECT_TRUE(lib.recentlyDeleted().empty());
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// An edited video's adjustment data leaves with it: what the run says it
// freed is what left the disk.
TEST(PhotoVideoCompression, TheFreedBytesAreWhatLeftTheDiskAdjustmentDataIncluded) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    test::TempDir scratch;
    f.writeBytes("a.mov", std::string(5000, 'a'));
    f.writeBytes("a.AAE", std::string(700, 'e'));
    f.writeBytes("b.mov", std::string(4000, 'b'));
    // Lists the folder anew on each call, so it gives the total at that moment. The Trash is not
    // part of it.
    const auto diskBytes = [&] {
        std::int64_t sum = 0;
        for (const auto& rel : f.files()) sum += static_cast<std::int64_t>(fs::file_size(f.root() / rel));
        return sum;
    };
    PhotoFolderLibrary lib(f.options());
    const auto before = diskBytes();
    PhotoVideoCompression::Params params;
    params.ids = ids(lib.fetchVideos());
    params.validate = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
    params.exporter = fakeExporter("small");
    params.tempParent = scratch.path();
    const auto outcome = PhotoVideoCompression::compress(lib, lib, params);
    EXPECT_EQ(outcome.deletedCount, 2);
    EXPECT_FALSE(fs::exists(f.root() / "a.AAE"));
    // Worked through: 5000 + 700 + 4000 = 9700 bytes before, two copies of 5 bytes after, so 9690
    // freed. Without the adjustment data it would be 8990.
    EXPECT_EQ(outcome.freedBytes, before - diskBytes());
}

TEST(PhotoVideoCompression, ACopyWithoutTheOriginalsSoundIsRefused) {
    LibraryFixture f;
    test::TempDir scratch;
    fs::copy_file(test::testClip("library.mov"), f.root() / "a.mov");
    PhotoFolderLibrary lib(f.options());
    const auto before = lib.fetchVideos();
    PhotoVideoCompression::Params params;
    params.ids = ids(before);
    params.validate = realValidation;
    // Hands over a ready HEVC clip that has no sound, so the real validator has a playable copy to
    // refuse.
    params.exporter = [](const fs::path&, VideoQuality, const fs::path& dir) -> std::optional<fs::path> {
        const fs::path out = dir / "silent.mov";
        fs::copy_file(test::testClip("library-silent-hevc.mov"), out);
        return out;
    };
    params.tempParent = scratch.path();
    const auto outcome = PhotoVideoCompression::compress(lib, lib, params);
    EXPECT_EQ(outcome.deletedCount, 0);
    EXPECT_EQ(outcome.failedCount, 1);
    EXPECT_EQ(ids(lib.fetchVideos()), ids(before));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(PhotoVideoCompression, CopiesNotSmallerAreRefusedAndAFailedExportIsRetriedOnce) {
    LibraryFixture f;
    test::TempDir scratch;
    f.writeBytes("big.mov", std::string(5000, 'a'));
    // Exactly as long as the copy the exporter writes, which makes it the boundary case: equal
    // size is not smaller.
    f.writeBytes("same.mov", std::string(5, 'b'));
    f.writeBytes("flaky.mov", std::string(5000, 'c'));
    PhotoFolderLibrary lib(f.options());
    std::map<std::string, std::string> idOf;
    // Identifiers are looked up by file name so that the request below has a fixed order, whatever
    // order the library lists the videos in.
    for (const auto& v : lib.fetchVideos()) idOf[*v.resources[0].originalFilename] = v.localIdentifier;

    std::map<std::string, int> calls;
    PhotoVideoCompression::Params params;
    params.ids = {idOf["big.mov"], idOf["same.mov"], idOf["flaky.mov"]};
    params.validate = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
    params.exporter = [&](const fs::path& source, VideoQuality, const fs::path& dir) -> std::optional<fs::path> {
        const std::string name = source.filename().string();
        // The count goes up for flaky.mov alone: its first call gives nothing, its second falls
        // through and writes a copy.
        if (name == "flaky.mov" && ++calls[name] == 1) return std::nullopt;
        const fs::path out = dir / ("copy-" + name);
        std::ofstream(out, std::ios::binary) << "12345";
        return out;
    };
    // One export at a time fixes the order of the progress reports and lets the exporter change
    // the map without a lock.
    params.maxConcurrent = 1;
    params.tempParent = scratch.path();
    Progress progress;
    params.onProgress = progress.callback();
    const auto outcome = PhotoVideoCompression::compress(lib, lib, params);
    EXPECT_EQ(outcome.deletedCount, 2);
    // 9990 bytes from big.mov and flaky.mov; the refused same.mov adds nothing.
    EXPECT_EQ(outcome.freedBytes, 2 * (5000 - 5));
    EXPECT_EQ(outcome.failedCount, 1);
    EXPECT_EQ(calls["flaky.mov"], 2);
    // The failed first export reports no progress of its own.
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {2, 3}, {3, 3}, {3, 3}}));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(PhotoVideoCompression, AStopLetsTheRunningExportFinishAndCountsTheRestAsFailed) {
    LibraryFixture f;
    test::TempDir scratch;
    for (const char* name : {"a.mov", "b.mov", "c.mov", "d.mov"}) f.writeBytes(name, std::string(5000, 'v'));
    PhotoFolderLibrary lib(f.options());
    std::stop_source stop;
    int exports = 0;
    PhotoVideoCompression::Params params;
    params.ids = ids(lib.fetchVideos());
    params.validate = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
    // The hook runs inside the first export, before its copy is written, so the stop arrives while
    // that export is under way.
    params.exporter = fakeExporter("small", [&] {
        ++exports;
        stop.request_stop();
    });
    params.maxConcurrent = 1;
    params.tempParent = scratch.path();
    Progress progress;
    params.onProgress = progress.callback();
    const auto outcome = PhotoVideoCompression::compress(lib, lib, params, stop.get_token());
    EXPECT_EQ(exports, 1);
    // The export that was running is carried through to the replacement, not thrown away because
    // of the stop.
    EXPECT_EQ(outcome.deletedCount, 1);
    EXPECT_EQ(outcome.failedCount, 3);
    EXPECT_EQ(outcome.deletedCount + outcome.failedCount, 4);
    // Videos that were never started still count as done, so the last report reaches the total
    // after a stop too.
    EXPECT_EQ(progress.calls.back(), std::make_pair(4, 4));
    // Three untouched originals and one copy.
    EXPECT_EQ(lib.fetchVideos().size(), 4u);

    // No identifiers, exporter or validator: an empty request must return without needing them.
    PhotoVideoCompression::Params none;
    none.onProgress = progress.callback();
    progress.calls.clear();
    const auto empty = PhotoVideoCompression::compress(lib, lib, none);
    EXPECT_EQ(empty.deletedCount + empty.failedCount + empty.freedBytes, 0);
    // An empty run still reports twice, with a total of 0, so a callback that works out a fraction
    // has to allow for that.
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));
}

}  // namespace PhotoVideoCompressionTest
}  // namespace tessary
