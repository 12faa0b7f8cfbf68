#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/repair/VideoRepairEngine.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace VideoDiscoveryTest {

namespace fs = std::filesystem;
using Kind = VideoRepairEngine::DiscoveryFailure::Kind;

struct Walk {
    std::vector<VideoDiscoveryProgress> reports;
    std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure> result;
};

Walk walk(const fs::path& folder, std::stop_source stop = {}, bool stopAtFirstReport = false) {
    Walk w;
    w.result = VideoRepairEngine::videos(
        folder,
        [&](const VideoDiscoveryProgress& p) {
            w.reports.push_back(p);
            if (stopAtFirstReport) stop.request_stop();
        },
        stop.get_token());
    return w;
}

// Every kind of entry the walk must tell apart: videos in the root and a
// subfolder, numbered names, a capitalised extension, an MPEG-4 part 2 AVI,
// an audio-only file, a text file, a hidden video, a link to a video, and a
// video inside an app bundle.
fs::path buildTree(const test::TempDir& dir) {
    const fs::path root = dir.mkdir("videos");
    for (const char* name : {"videos/clip 10.mp4", "videos/clip 2.mp4", "videos/a/inner.mov", "videos/b.MKV",
                             "videos/old.avi", "videos/tone.m4a", "videos/notes.txt", "videos/.hidden.mp4",
                             "videos/.cache/in-hidden.mp4", "videos/Player.app/Contents/intro.mp4"}) {
        dir.write(name, "not really a video");
    }
    fs::create_symlink(root / "clip 2.mp4", root / "link.mp4");
    fs::create_directory_symlink(root / "a", root / "linked-folder");
    return root;
}

TEST(VideoDiscovery, FindsVideosByNameInFileManagerOrderAndCountsWhatItLookedAt) {
    test::TempDir dir;
    const fs::path root = fs::canonical(buildTree(dir));

    const Walk w = walk(root);
    ASSERT_TRUE(w.result.has_value());
    const std::vector<fs::path> expected{root / "a/inner.mov", root / "b.MKV", root / "clip 2.mp4",
                                         root / "clip 10.mp4", root / "old.avi"};
    EXPECT_EQ(w.result->files, expected);
    EXPECT_EQ(w.result->unreadableLocations, 0);

    ASSERT_GE(w.reports.size(), 2U);
    EXPECT_EQ(w.reports.front(), (VideoDiscoveryProgress{0, 0, root}));
    // Seven regular files count: the hidden ones, the link and the bundle's
    // insides do not.
    EXPECT_EQ(w.reports.back().checkedFiles, 7);
    EXPECT_EQ(w.reports.back().foundVideos, 5);
    ASSERT_TRUE(w.reports.back().currentURL.has_value());
    EXPECT_NE(*w.reports.back().currentURL, root);
}

// Videos by content, as the folder cleanup finds them: broadcast and
// camcorder containers by name, and a recorder's own name by its first
// bytes; a photo and a large file that only looks odd are not videos.
TEST(VideoDiscovery, FindsEveryContainerAndVideosWhoseNameDoesNotSay) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.mkdir("videos"));
    for (const char* name : {"tv_recording.ts", "concert.m2ts", "tape.dv", "studio.mxf", "old.rmvb", "photo.jpg"})
        dir.write(std::string("videos/") + name, "not really a video");
    // An MP4 box header and a transport stream's sync bytes, padded to the
    // size below which the folder cleanup reads no file's first bytes.
    const std::string padding(300 * 1024, '\0');
    dir.write("videos/MVI_0042.CAM", std::string("\0\0\0\x18"
                                                 "ftypisom",
                                                 12) +
                                         padding);
    std::string transport(300 * 1024, '\xFF');
    for (std::size_t at = 0; at < transport.size(); at += 188) transport[at] = '\x47';
    dir.write("videos/REC0001.BIN", transport);
    dir.write("videos/backup.dat", padding);

    const Walk w = walk(root);
    ASSERT_TRUE(w.result.has_value());
    const std::vector<fs::path> expected{root / "concert.m2ts",   root / "MVI_0042.CAM", root / "old.rmvb",
                                         root / "REC0001.BIN",    root / "studio.mxf",   root / "tape.dv",
                                         root / "tv_recording.ts"};
    EXPECT_EQ(w.result->files, expected);
    EXPECT_EQ(w.reports.back().checkedFiles, 9);
    EXPECT_EQ(w.reports.back().foundVideos, 7);
}

TEST(VideoDiscovery, EmptyFolderAndFolderReachedThroughALink) {
    test::TempDir dir;
    const fs::path empty = fs::canonical(dir.mkdir("empty"));
    const Walk w = walk(empty);
    ASSERT_TRUE(w.result.has_value());
    EXPECT_TRUE(w.result->files.empty());
    ASSERT_EQ(w.reports.size(), 2U);
    EXPECT_EQ(w.reports[0], (VideoDiscoveryProgress{0, 0, empty}));
    EXPECT_EQ(w.reports[1], w.reports[0]);

    const fs::path real = fs::canonical(dir.mkdir("real"));
    dir.write("real/x.mp4");
    fs::create_directory_symlink(real, dir / "via");
    const Walk linked = walk(dir / "via");
    ASSERT_TRUE(linked.result.has_value());
    EXPECT_EQ(linked.result->files, std::vector<fs::path>{real / "x.mp4"});
}

TEST(VideoDiscovery, FolderProblemsFailBeforeTheFirstReport) {
    test::TempDir dir;
    const fs::path file = dir.write("file.mp4");
    const Walk notFolder = walk(file);
    ASSERT_FALSE(notFolder.result.has_value());
    EXPECT_EQ(notFolder.result.error().kind, Kind::notReadableFolder);
    EXPECT_FALSE(notFolder.result.error().message().empty());

    const Walk missing = walk(dir / "missing");
    ASSERT_FALSE(missing.result.has_value());
    EXPECT_EQ(missing.result.error().kind, Kind::unreadable);
    EXPECT_EQ(missing.result.error().error.code, ENOENT);
    EXPECT_TRUE(notFolder.reports.empty());
    EXPECT_TRUE(missing.reports.empty());
}

TEST(VideoDiscovery, AStopEndsTheWalkWithoutALastReport) {
    test::TempDir dir;
    const fs::path root = buildTree(dir);
    std::stop_source stop;
    const Walk w = walk(root, stop, true);
    ASSERT_FALSE(w.result.has_value());
    EXPECT_EQ(w.result.error().kind, Kind::cancelled);
    EXPECT_EQ(w.reports.size(), 1U);
}

TEST(VideoDiscovery, AnUnreadableSubfolderIsCountedAndItsSiblingsAreStillFound) {
    test::TempDir dir;
    const fs::path root = dir.mkdir("root");
    dir.write("root/locked/hidden-from-us.mp4");
    dir.write("root/open/seen.mp4");
    ::chmod((root / "locked").c_str(), 0);
    const int rc = test::runUnprivileged(root, [&] {
        const Walk w = walk(root);
        if (!w.result) return 77;
        if (w.result->unreadableLocations != 1) return 2;
        return w.result->files.size() == 1 && w.result->files.front().filename() == "seen.mp4" ? 0 : 3;
    });
    ::chmod((root / "locked").c_str(), 0755);
    if (rc == 77 || rc == 250) GTEST_SKIP() << "cannot walk as an unprivileged user";
    EXPECT_EQ(rc, 0);
}

}  // namespace VideoDiscoveryTest
}  // namespace tessary
