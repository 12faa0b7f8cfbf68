#include "core/photos/PhotoVideoDuplicateScanner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "FakeVideoLibrary.h"
#include "PhotoLibraryFixture.h"
#include "core/fingerprint/VideoFingerprintSession.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/VideoDuplicateFinder.h"
#include "support/media/CopiedFootage.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace PhotoVideoDuplicateScannerTest {

namespace fs = std::filesystem;
using test::LibraryFixture;

// Counts the files the scan reads for their exact hash.
struct CountingHasher {
    std::mutex lock;
    std::vector<std::string> names;
    PhotoVideoDuplicateScanner::FileHasher hasher() {
        return [this](const fs::path& file, std::stop_token stop) {
            {
                std::lock_guard guard(lock);
                names.push_back(file.filename().string());
            }
            return PhotoVideoDuplicateScanner::hashExact(file, stop);
        };
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        std::sort(names.begin(), names.end());
        return std::exchange(names, {});
    }
};

// `to` becomes a file of the same size and modification time as `from`
// with one byte changed: only its identity tells it apart.
void replaceKeepingSizeAndTime(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    struct stat st {};
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    const fs::path side = to.parent_path() / ".side";
    std::ofstream(side, std::ios::binary) << bytes;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, side.c_str(), times, 0), 0);
    fs::rename(side, to);
}

TEST(PhotoVideoDuplicateScanner, ExactHashesAreCachedWithTheFilesIdentityAndEditedVideosAreNeverHashed) {
    LibraryFixture f;
    test::TempDir cache;
    for (const char* name : {"a.mp4", "b.mp4", "edited.mp4"})
        fs::copy_file(test::testClip("h264-aac.mp4"), f.root() / name);
    f.writeBytes("edited.aae", "adjustments");
    fs::copy_file(test::testClip("other.mp4"), f.root() / "other.mp4");
    PhotoFolderLibrary lib(f.options());
    CountingHasher counting;
    PhotoVideoDuplicateScanner::Params params;
    params.store = VideoFingerprintStore(cache.path());
    params.concurrency = 2;
    params.hashFile = counting.hasher();

    auto first = PhotoVideoDuplicateScanner::scan(lib, params);
    EXPECT_EQ(first.candidates.size(), 4u);
    EXPECT_EQ(counting.take(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    std::map<std::string, std::string> idOf;
    for (const auto& v : lib.fetchVideos()) idOf[*v.resources[0].originalFilename] = v.localIdentifier;
    auto together = [&](const std::vector<VideoDuplicateGroup>& groups, const std::string& x, const std::string& y) {
        for (const auto& g : groups) {
            bool hasX = false, hasY = false;
            for (const auto& m : g.members) {
                hasX = hasX || m.localIdentifier == idOf[x];
                hasY = hasY || m.localIdentifier == idOf[y];
            }
            if (hasX && hasY) return true;
        }
        return false;
    };
    EXPECT_TRUE(together(first.groups, "a.mp4", "b.mp4"));
    EXPECT_FALSE(together(first.groups, "a.mp4", "other.mp4"));

    // A rerun reads the hashes back.
    auto second = PhotoVideoDuplicateScanner::scan(lib, params);
    EXPECT_TRUE(counting.take().empty());
    EXPECT_EQ(second.groups, first.groups);

    // The same name, size and time but another file: its stored hash is
    // not trusted, it is read again and the entry rewritten.
    replaceKeepingSizeAndTime(f.root() / "a.mp4", f.root() / "b.mp4");
    (void)PhotoVideoDuplicateScanner::scan(lib, params);
    EXPECT_EQ(counting.take(), std::vector<std::string>{"b.mp4"});
    const auto b = std::find_if(first.candidates.begin(), first.candidates.end(),
                                [&](const VideoDupCandidate& c) { return c.localIdentifier == idOf["b.mp4"]; });
    ASSERT_NE(b, first.candidates.end());
    const auto stored =
        params.store->read<PhotoVideoDuplicateScanner::ExactHashRecord>(VideoFingerprintSession::exactHashKey(*b));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->file, VideoFileSnapshot::capture(f.root() / "b.mp4"));

    // The finder turns the groups into clusters, keeper first.
    const auto clusters = VideoDuplicateFinder::scanDuplicates(lib, params);
    ASSERT_FALSE(clusters.empty());
    EXPECT_EQ(clusters.front().recommendedKeepID, clusters.front().members.front().localIdentifier);
}

// The library's copies of one pan in every container (MP4, MPEG-TS and
// M2TS stream copies, an 854-wide re-encode whose clock starts at 5 s, a
// 640-wide VP9 WebM) are one group; two other pans join nothing.
TEST(PhotoVideoDuplicateScanner, VideoCopiesInEveryContainerAreOneGroup) {
    if (test::footagePhotographs().empty())
        GTEST_SKIP() << "mate-backgrounds is not installed; scripts/install-deps installs it";
    LibraryFixture f;
    test::TempDir cache;
    (void)test::copyFilesInto(test::copiedFootage().all(), f.root());
    PhotoFolderLibrary lib(f.options());
    PhotoVideoDuplicateScanner::Params params;
    params.store = VideoFingerprintStore(cache.path());
    params.concurrency = 2;
    const auto result = PhotoVideoDuplicateScanner::scan(lib, params);
    EXPECT_EQ(result.candidates.size(), 7u);
    std::map<std::string, std::string> nameOf;
    for (const auto& v : lib.fetchVideos()) nameOf[v.localIdentifier] = *v.resources[0].originalFilename;
    ASSERT_EQ(result.groups.size(), 1u);
    std::vector<std::string> names;
    for (const auto& m : result.groups[0].members) names.push_back(nameOf[m.localIdentifier]);
    EXPECT_EQ(test::CopiedFootage::names(names),
              (std::vector<std::string>{"copy-640.webm", "original.mp4", "reencoded-854.ts", "stream-copy.m2ts",
                                        "stream-copy.ts"}));
}

TEST(PhotoVideoDuplicateScanner, CandidatesComeFromTheLibraryAndAStopGivesNothing) {
    test::FakeVideoLibrary lib;
    auto edited = test::libraryVideo("edited", 1920, 1080, 30, 700);
    edited.resources.push_back({PhotoResourceType::fullSizeVideo, "render.mov", 900});
    edited.resources.push_back({PhotoResourceType::adjustmentData, std::nullopt, std::nullopt});
    const auto c = PhotoVideoDuplicateScanner::candidate(edited);
    EXPECT_EQ(c.byteSize, 900);  // the full-size rendition
    EXPECT_FALSE(PhotoVideoDuplicateScanner::hashedResource(edited));
    EXPECT_EQ(PhotoVideoDuplicateScanner::hashedResource(test::libraryVideo("v", 1, 1, 1, 5))->fileSize, 5);

    // Sizes 0, 0 and 5: nobody is hashed, all three are candidates.
    lib.videos = {test::libraryVideo("x", 640, 360, 5, 0), test::libraryVideo("y", 640, 360, 5, std::nullopt),
                  test::libraryVideo("z", 640, 360, 5, 5)};
    int hashed = 0;
    PhotoVideoDuplicateScanner::Params params;
    params.hashFile = [&](const fs::path&,
                          std::stop_token) -> std::expected<PhotoVideoDuplicateScanner::ExactHashRecord, Error> {
        ++hashed;
        return std::unexpected(Error::other("unexpected"));
    };
    const auto result = PhotoVideoDuplicateScanner::scan(lib, params);
    EXPECT_EQ(result.candidates.size(), 3u);
    EXPECT_EQ(hashed, 0);

    std::stop_source stop;
    stop.request_stop();
    lib.fileRequests = 0;
    EXPECT_TRUE(PhotoVideoDuplicateScanner::scan(lib, params, stop.get_token()).candidates.empty());
    EXPECT_EQ(lib.fileRequests, 0);
}

// The fingerprint work reports its progress while a file's samples are
// read, not only when a file is done, and the fraction never goes back.
TEST(PhotoVideoDuplicateScanner, ProgressMovesWithinAFileAndNeverGoesBack) {
    LibraryFixture f;
    test::TempDir cache;
    fs::copy_file(test::testClip("h264-aac.mp4"), f.root() / "a.mp4");
    fs::copy_file(test::testClip("other.mp4"), f.root() / "other.mp4");
    PhotoFolderLibrary lib(f.options());
    PhotoVideoDuplicateScanner::Params params;
    params.store = VideoFingerprintStore(cache.path());
    params.concurrency = 1;
    std::mutex lock;
    std::vector<double> fractions;
    // Each report notes how many file names were announced before it: with
    // one worker, reports between two announcements come from one file.
    int announced = 0;
    std::vector<int> announcedAt;
    params.onCurrentFile = [&](const std::string&) {
        std::lock_guard guard(lock);
        ++announced;
    };
    params.onProgress = [&](double fraction) {
        std::lock_guard guard(lock);
        fractions.push_back(fraction);
        announcedAt.push_back(announced);
    };
    (void)PhotoVideoDuplicateScanner::scan(lib, params);

    ASSERT_FALSE(fractions.empty());
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        EXPECT_GE(fractions[i], 0.0);
        EXPECT_LE(fractions[i], 1.0);
        if (i > 0) {
            EXPECT_GE(fractions[i], fractions[i - 1]) << "report " << i;
        }
    }
    // Several reports while the first file is under way: its samples move
    // the bar before its count does.
    const auto first = std::count(announcedAt.begin(), announcedAt.end(), 1);
    EXPECT_GE(first, 2) << "reports during the first file";
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_LT(fractions.front(), 0.5);
}

}  // namespace PhotoVideoDuplicateScannerTest
}  // namespace tessary
