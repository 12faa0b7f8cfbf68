/*
 * Checks the folder-cleaning value types on made-up paths: the parsing of stages and content
 * types, a keeper change inside one group, and the same change made on a whole scan result. The
 * scan tests start from resultWithCopy, call makeKeeper with a path and a group kind, and then
 * compare the lists that referred to the old keeper. Files are compared by value, so a list entry
 * counts as moved when it equals a freshly built file for the new path.
 */
#include "core/folder/FolderModels.h"

#include <gtest/gtest.h>

namespace tessary {
namespace FolderModelsTest {

// The content type follows from the url, so equal arguments give equal files and the extension in
// a test path decides the type.
FolderMediaFile file(std::string url, std::int64_t size = 10, bool video = false) {
    FolderMediaFile f;
    f.url = std::move(url);
    f.size = size;
    f.isVideo = video;
    f.contentType = folderContentType(f.url);
    return f;
}

using Kind = FolderScanResult::KeeperGroupKind;

TEST(FolderModels, StagesAndContentTypes) {
    EXPECT_EQ(titleKey(FolderScanStage::dedup), "folder.stage.dedup");
    EXPECT_EQ(folderScanStage("compress"), FolderScanStage::compress);
    // Stage names are matched with their case, unlike file extensions, where "JPeG" and "MP4" are
    // recognised.
    EXPECT_FALSE(folderScanStage("Compress"));
    EXPECT_EQ(folderContentType("a.JPeG"), FolderContentType::jpeg);
    EXPECT_EQ(folderContentType("clip.MP4"), FolderContentType::mpeg4Movie);
    // A leading dot with no name before it does not start an extension, and a name without a dot
    // has none, so neither gets a type.
    EXPECT_FALSE(folderContentType(".jpg"));
    EXPECT_FALSE(folderContentType("a.txt"));
    EXPECT_FALSE(folderContentType("jpg"));
    EXPECT_TRUE(isMovie(*folderContentType("a.mov")));
    EXPECT_TRUE(isImage(*folderContentType("a.dng")));
}

TEST(FolderModels, GroupKeeperChangeKeepsMemberOrder) {
    FolderDupGroup g(file("/a.jpg"), {file("/b.jpg"), file("/c.jpg")});
    // Naming the present keeper or a path outside the group gives an empty result; a real change
    // gives the former keeper.
    EXPECT_FALSE(g.makeKeeper("/a.jpg"));
    EXPECT_FALSE(g.makeKeeper("/zzz.jpg"));
    EXPECT_EQ(g.makeKeeper("/c.jpg"), file("/a.jpg"));
    EXPECT_EQ(g.keeper, file("/c.jpg"));
    // The members include the keeper and stay in place: with c chosen the list is still a, b, c,
    // and removable() is that list without c.
    EXPECT_EQ(g.members.front(), file("/a.jpg"));
    EXPECT_EQ(g.removable(), (std::vector{file("/a.jpg"), file("/b.jpg")}));

    FolderSimilarGroup s(file("/a.jpg"), {file("/b.jpg")});
    // The replaced file was both keeper and member, so both places have to take the new one.
    s.replace(file("/a.jpg"), file("/n.jpg"));
    EXPECT_EQ(s.keeper, file("/n.jpg"));
    EXPECT_EQ(s.members, (std::vector{file("/n.jpg"), file("/b.jpg")}));
}

// A scan result with one identical-bytes group (keeper a.jpg, copy given by
// the case), a.jpg compressible and in a similar group, and a slimmable video.
FolderScanResult resultWithCopy(const std::string& copy) {
    FolderScanResult r;
    r.duplicateGroups.emplace_back(file("/a.jpg"), std::vector{file(copy)});
    r.duplicateGroups.emplace_back(file("/v.mp4", 100, true), std::vector{file("/w.mp4", 100, true)});
    r.similarGroups.emplace_back(file("/a.jpg"), std::vector{file("/s.jpg")});
    r.compressiblePhotos = {file("/a.jpg"), file("/p.jpg")};
    VideoCropTrack clean;
    // Marks the track so that a test can see whether these facts survive a keeper change.
    clean.cleanAperture = true;
    r.slimmableVideos = {{file("/v.mp4", 100, true), 40, clean}};
    r.videoDurations = {{"/v.mp4", 3.0}};
    return r;
}

TEST(FolderModels, KeeperSwapMovesCandidatesToTheNewKeeperWhenExtensionsAgree) {
    struct Case {
        std::string copy;
        std::vector<FolderMediaFile> photos;
    };
    // Candidates move only between equal extensions, ignoring case. "jpeg" differs from "jpg"
    // although both name one format, so there the entry for a.jpg is dropped and p.jpg stays
    // alone.
    const std::vector<Case> cases{
        {"/b.jpg", {file("/b.jpg"), file("/p.jpg")}},
        {"/b.JPG", {file("/b.JPG"), file("/p.jpg")}},
        {"/b.jpeg", {file("/p.jpg")}},
    };
    for (const auto& c : cases) {
        auto r = resultWithCopy(c.copy);
        const auto scanned = r;
        EXPECT_EQ(r.makeKeeper(c.copy, Kind::duplicate), file("/a.jpg")) << c.copy;
        EXPECT_EQ(r.compressiblePhotos, c.photos) << c.copy;
        // The similar group follows the new keeper in all three cases, even where the compression
        // entry was dropped.
        EXPECT_EQ(r.similarGroups[0].keeper, file(c.copy));
        EXPECT_EQ(r.similarGroups[0].members, (std::vector{file(c.copy), file("/s.jpg")}));
        // Restoring the keeper restores the scan's lists exactly.
        EXPECT_EQ(r.makeKeeper("/a.jpg", Kind::duplicate), file(c.copy));
        // In the "jpeg" case the entry had been dropped, so the way back must bring it back, and
        // ahead of p.jpg as before.
        EXPECT_EQ(r.compressiblePhotos, scanned.compressiblePhotos);
        EXPECT_EQ(r.slimmableVideos, scanned.slimmableVideos);
        EXPECT_EQ(r.videoDurations, scanned.videoDurations);
    }
}

TEST(FolderModels, KeeperChangesThatChangeNothingReturnNothing) {
    auto r = resultWithCopy("/b.jpg");
    const auto before = r;
    EXPECT_FALSE(r.makeKeeper("/a.jpg", Kind::duplicate));
    EXPECT_FALSE(r.makeKeeper("/nothing.jpg", Kind::duplicate));
    // b.jpg belongs to the identical-bytes group only, so looking for it among the similar groups
    // finds nothing to change.
    EXPECT_FALSE(r.makeKeeper("/b.jpg", Kind::similar));
    EXPECT_EQ(r, before);
}

TEST(FolderModels, VideoKeeperSwapKeepsSavedBytesCropFactsAndMovesTheDuration) {
    auto r = resultWithCopy("/b.jpg");
    EXPECT_EQ(r.makeKeeper("/w.mp4", Kind::duplicate), file("/v.mp4", 100, true));
    ASSERT_EQ(r.slimmableVideos.size(), 1u);
    EXPECT_EQ(r.slimmableVideos[0].file.url, "/w.mp4");
    EXPECT_EQ(r.slimmableVideos[0].savedBytes, 40);
    // A byte copy's picture track is the same: still no crop for it.
    EXPECT_TRUE(r.slimmableVideos[0].cropTrack.cleanAperture);
    EXPECT_EQ(r.videoDurations, (std::map<std::string, double>{{"/w.mp4", 3.0}}));

    auto review = resultWithCopy("/b.jpg");
    // In a group that needs review, the video entry is dropped instead of being handed to the new
    // keeper.
    review.duplicateGroups[1].requiresReview = true;
    review.makeKeeper("/w.mp4", Kind::duplicate);
    EXPECT_TRUE(review.slimmableVideos.empty());

    auto similar = resultWithCopy("/b.jpg");
    // A similar photo is not a byte copy, so the entry for a.jpg does not pass to s.jpg and only
    // p.jpg remains.
    EXPECT_EQ(similar.makeKeeper("/s.jpg", Kind::similar), file("/a.jpg"));
    EXPECT_EQ(similar.compressiblePhotos, (std::vector{file("/p.jpg")}));
}

TEST(FolderModels, EmptinessIgnoresCounts) {
    FolderScanResult r;
    r.photoCount = 3;
    r.videoCount = 2;
    // Counts and durations describe the scan but offer nothing to clean, so the result stays empty
    // until a candidate is added.
    r.videoDurations = {{"/x.mp4", 1.0}};
    EXPECT_TRUE(r.isEmpty());
    r.compressiblePhotos.push_back(file("/a.jpg"));
    EXPECT_FALSE(r.isEmpty());
}

}  // namespace FolderModelsTest
}  // namespace tessary
