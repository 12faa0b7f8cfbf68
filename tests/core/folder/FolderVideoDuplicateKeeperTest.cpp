#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/folder/FolderScanEngine.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderVideoDuplicateKeeperTest {

namespace fs = std::filesystem;

FolderMediaFile video(const fs::path& file) {
    FolderMediaFile f;
    f.url = file.string();
    f.size = static_cast<std::int64_t>(fs::file_size(file));
    f.isVideo = true;
    // As the inventory saw it: a file changed since is never analysed.
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0);
    f.modified = std::chrono::system_clock::time_point{std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))};
    return f;
}

// A copy of a generated clip in `dir`, named `name`.
fs::path place(const test::TempDir& dir, const char* clip, const char* name) {
    fs::copy_file(test::testClip(clip), dir / name);
    return dir / name;
}

std::vector<std::string> names(const std::vector<FolderMediaFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(fs::path(f.url).filename().string());
    std::ranges::sort(out);
    return out;
}

// A full video and an excerpt of it: the full video is kept and the excerpt
// offered, marked as a part of it. The movie of a Live Photo, though the
// same content, is never a member.
TEST(FolderVideoDuplicates, TheFullVideoIsKeptTheExcerptOfferedAndALiveMovieLeftOut) {
    test::TempDir dir;
    const fs::path base = place(dir, "dupscan/base.mp4", "base.mp4");
    const fs::path excerpt = place(dir, "dupscan/excerpt.mp4", "excerpt.mp4");
    const fs::path liveMovie = place(dir, "dupscan/reencoded-720p.mp4", "IMG_0001.MOV");
    const fs::path livePhoto = dir.write("IMG_0001.HEIC", "photo");

    FolderInventory inventory;
    inventory.files = {video(excerpt), video(liveMovie), video(base)};
    FolderMediaFile photo;
    photo.url = livePhoto.string();
    photo.size = 5;
    inventory.files.push_back(photo);
    inventory.livePairURLs = {livePhoto.string(), liveMovie.string()};

    const auto groups = FolderScanEngine::videoDuplicateGroups(inventory, {}, std::nullopt, 2);
    ASSERT_EQ(groups.size(), 1U);
    const FolderDupGroup& group = groups.front();
    EXPECT_EQ(fs::path(group.keeper.url).filename(), "base.mp4");
    EXPECT_EQ(names(group.members), (std::vector<std::string>{"base.mp4", "excerpt.mp4"}));
    EXPECT_EQ(names(group.removable()), (std::vector<std::string>{"excerpt.mp4"}));
    EXPECT_EQ(group.segmentURLs, (std::set<std::string>{excerpt.string()}));
    EXPECT_TRUE(group.requiresReview);
    EXPECT_NEAR(group.videoDurations.at(base.string()), 20.0, 0.1);
}

// A video, its byte-identical copy and a re-encode of it: the content match
// joins the three for review, and the copy stays marked as identical.
TEST(FolderVideoDuplicates, AByteCopyMatchedByContentStaysMarkedAsIdentical) {
    test::TempDir dir;
    const fs::path base = place(dir, "dupscan/base.mp4", "base.mp4");
    const fs::path copy = place(dir, "dupscan/base.mp4", "base copy.mp4");
    const fs::path reencoded = place(dir, "dupscan/reencoded-720p.mp4", "reencoded.mp4");
    FolderInventory inventory;
    inventory.files = {video(base), video(copy), video(reencoded)};
    const FolderDupGroup exact(video(base), {video(copy)});

    const auto groups = FolderScanEngine::videoDuplicateGroups(inventory, {exact}, std::nullopt, 2);
    ASSERT_EQ(groups.size(), 1U);
    const FolderDupGroup& group = groups.front();
    EXPECT_EQ(names(group.members), (std::vector<std::string>{"base copy.mp4", "base.mp4", "reencoded.mp4"}));
    EXPECT_TRUE(group.requiresReview);
    EXPECT_EQ(group.exactCopyURLs, (std::set<std::string>{copy.string()}));
}

}  // namespace FolderVideoDuplicateKeeperTest
}  // namespace tessary
