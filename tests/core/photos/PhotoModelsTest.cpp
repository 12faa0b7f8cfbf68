/*
 * Checks the plain values that photo findings are built from: enum texts, asset file names, the
 * bytes a category says it can free, and which assets start out selected for removal. Nothing here
 * touches a disk or a library; assets, clusters and category results are put together in memory
 * and handed straight to the code under test. Category results are filled in the order kind,
 * clusters, items, videos, action, and much of the checking is about which of those lists counts
 * when several are filled. The tests share no state, so they can run in any order.
 */
#include "core/photos/PhotoModels.h"

#include <gtest/gtest.h>

#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoSelectionDefaults.h"

namespace tessary {
namespace PhotoModelsTest {

PhotoAsset asset(std::string id, std::int64_t bytes = 0, std::int64_t pairedVideoBytes = 0) {
    PhotoAsset a;
    a.localIdentifier = std::move(id);
    a.byteSize = bytes;
    a.pairedVideoBytes = pairedVideoBytes;
    return a;
}

TEST(PhotoModels, KindsQualitiesAndActions) {
    auto all = Json::enumCases<PhotoFindingKind>();
    ASSERT_EQ(all.size(), 8u);
    // The text is tied to the enumerator's position as well as its name, so reordering the kinds
    // fails here even if their number stays at 8.
    EXPECT_EQ(Json::enumText(all[5]), "liveSlimmable");
    std::vector<PhotoFindingKind> videos;
    for (auto k : all)
        if (isVideo(k)) videos.push_back(k);
    EXPECT_EQ(videos, (std::vector{PhotoFindingKind::duplicateVideo, PhotoFindingKind::slimmableVideo}));
    // Parsing is exact: a capital letter, an empty text or a preset that belongs to VideoQuality
    // gives no value instead of a near match.
    EXPECT_FALSE(Json::enumFromText<PhotoFindingKind>("Similar"));
    EXPECT_FALSE(Json::enumFromText<PhotoFindingKind>(""));
    EXPECT_FALSE(Json::enumFromText<PhotoQuality>("low360"));
    EXPECT_NE(PhotoAction::recompress(PhotoQuality::high), PhotoAction::recompress(PhotoQuality::medium));
    // A default action equals a delete, so a category result built without an action frees its
    // assets' full size.
    EXPECT_EQ(PhotoAction::deleteAssets(), PhotoAction{});
    // Equality looks past the identifier: the same photo with another size is a different value.
    EXPECT_NE(asset("a", 1), asset("a", 2));
}

TEST(PhotoModels, ReclaimableBytesFollowTheFirstNonEmptyListAndTheActionsRatio) {
    // A Live Photo's video leaves with it: a delete frees both, a still (never
    // larger than its photo) the video.
    const struct {
        std::int64_t items;
        std::int64_t video;
        PhotoAction action;
        std::int64_t expected;
    } cases[] = {{2, 0, PhotoAction::recompress(PhotoQuality::high), 1},
                 {10, 0, PhotoAction::recompress(PhotoQuality::medium), 3},
                 {5, 11, PhotoAction::convertLiveToStill(), 11},
                 {3, 0, PhotoAction::convertLiveToStill(), 0},
                 {7, 0, PhotoAction::deleteAssets(), 7},
                 {7, 4, PhotoAction::deleteAssets(), 11},
                 {0, 0, PhotoAction::convertLiveToStill(), 0}};
    for (const auto& c : cases) {
        // Clusters and videos stay empty so that the single item decides. In the first row a
        // quarter of 2 bytes is 0.5 and 1 is expected, so the estimate rounds instead of
        // truncating; in the third, only the 11 video bytes count and the 5 of the photo stay.
        PhotoCategoryResult r{PhotoFindingKind::compressible, {}, {asset("a", c.items, c.video)}, {}, c.action};
        EXPECT_EQ(r.reclaimableBytes(), c.expected);
    }
    // The cluster's own 40 bytes are the answer, not 1000 or 1040: items are not added once there
    // are clusters.
    PhotoCategoryResult both{PhotoFindingKind::similar, {{"x", {}, "k", 40}}, {asset("a", 1000)}, {}, {}};
    EXPECT_EQ(both.reclaimableBytes(), 40);
    // Videos count at the first preset whatever the action's preset:
    // 10 s at 2,000,000 bit/s is 2,500,000 bytes out of 4,000,000.
    VideoAsset clip;
    clip.localIdentifier = "v";
    clip.byteSize = 4'000'000;
    clip.duration = 10;
    // Clusters and items are filled here too, yet the clip alone is counted: 4,000,000 - 2,500,000
    // = 1,500,000.
    PhotoCategoryResult video{PhotoFindingKind::slimmableVideo,
                              both.clusters,
                              {asset("a", 1000)},
                              {clip},
                              PhotoAction::compressVideo(VideoQuality::low360)};
    EXPECT_EQ(video.reclaimableBytes(), 1'500'000);
    // A category of videos alone preselects every video, on either occasion.
    const PhotoCategoryResult videosOnly{PhotoFindingKind::slimmableVideo, {}, {}, {clip}, {}};
    EXPECT_EQ(PhotoSelectionDefaults::forCategory(videosOnly, false), (std::set<std::string>{"v"}));
}

// An asset is shown by its file: the library's path when it tells one, else
// the original file name; the folder is what comes before the name.
TEST(PhotoModels, AnAssetKnowsItsFileAndFolder) {
    PhotoAssetRef ref;
    ref.localIdentifier = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    ref.originalFilename = "IMG_0042.JPG";
    EXPECT_EQ(makePhotoAsset(ref).relativePath, "IMG_0042.JPG");
    EXPECT_EQ(makePhotoAsset(ref).folder(), "");
    // From here the path wins over the original name, which lacks the " (1)".
    ref.relativePath = "2023/Trips/IMG_0042 (1).JPG";
    const PhotoAsset a = makePhotoAsset(ref);
    EXPECT_EQ(a.fileName(), "IMG_0042 (1).JPG");
    EXPECT_EQ(a.folder(), "2023/Trips");
    // With neither path nor original name the file name is empty; the identifier does not stand in
    // for it.
    ref.relativePath.reset();
    ref.originalFilename.reset();
    EXPECT_EQ(makePhotoAsset(ref).fileName(), "");
}

TEST(PhotoSelectionDefaults, KeepersAndReviewedClustersAreNeverPreselected) {
    const PhotoCluster three{"c", {asset("1"), asset("2"), asset("3")}, "2", 0};
    EXPECT_EQ(PhotoSelectionDefaults::forClusters({three}), (std::set<std::string>{"1", "3"}));
    auto review = three;
    review.requiresReview = true;
    EXPECT_TRUE(PhotoSelectionDefaults::forClusters({review}).empty());
    // In a cluster for review only a byte-identical copy is chosen, never
    // the keeper.
    auto reviewWithCopies = review;
    // "2" is listed as a copy but is also the keeper, so only "3" may be chosen.
    reviewWithCopies.exactCopyMemberIDs = {"3", "2"};
    EXPECT_EQ(PhotoSelectionDefaults::forClusters({reviewWithCopies}), std::set<std::string>{"3"});
    // The keeper "zz" is no member, so nothing is held back and both are chosen; "1", found in
    // both clusters, appears once in the combined set.
    const PhotoCluster noKeeper{"d", {asset("1"), asset("4")}, "zz", 0};
    EXPECT_EQ(PhotoSelectionDefaults::forClusters({three, noKeeper}), (std::set<std::string>{"1", "3", "4"}));
    EXPECT_TRUE(PhotoSelectionDefaults::forItems({asset("1")}, false).empty());
    EXPECT_TRUE(PhotoSelectionDefaults::forItems({}, true).empty());

    using K = PhotoFindingKind;
    // The same screenshot is left alone when the category is opened but chosen when everything is
    // cleaned; blurry photos are chosen on neither occasion.
    const PhotoCategoryResult shots{K::screenshot, {}, {asset("s")}, {}};
    EXPECT_TRUE(PhotoSelectionDefaults::forCategory(shots, PhotoSelectionDefaults::itemsFlagWhenOpening(K::screenshot))
                    .empty());
    EXPECT_EQ(
        PhotoSelectionDefaults::forCategory(shots, PhotoSelectionDefaults::itemsFlagWhenCleaningAll(K::screenshot)),
        (std::set<std::string>{"s"}));
    EXPECT_FALSE(PhotoSelectionDefaults::itemsFlagWhenOpening(K::blurry));
    EXPECT_FALSE(PhotoSelectionDefaults::itemsFlagWhenCleaningAll(K::blurry));
    // Even with the items flag on, "i" is not chosen: the cluster decides for the category, and
    // one under review without exact copies selects nothing.
    const PhotoCategoryResult mixed{K::similar, {review}, {asset("i")}, {}};
    EXPECT_TRUE(PhotoSelectionDefaults::forCategory(mixed, true).empty());
}

}  // namespace PhotoModelsTest
}  // namespace tessary
