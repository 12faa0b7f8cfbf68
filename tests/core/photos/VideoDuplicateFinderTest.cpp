/*
 * Turns hand-made groups of matching videos into clusters and checks the order, ids, keeper and
 * reclaimable bytes that come out. Two small builders supply the input, so the cases differ in id,
 * size, favourite mark and group flags. One resulting cluster is passed on to the default
 * selection, tying the finder's marks to what gets chosen.
 */
#include "core/photos/VideoDuplicateFinder.h"

#include <gtest/gtest.h>

#include "core/photos/PhotoSelectionDefaults.h"

namespace tessary {
namespace VideoDuplicateFinderTest {

VideoDupCandidate member(std::string id, std::int64_t bytes, bool favorite = false) {
    VideoDupCandidate c;
    c.localIdentifier = std::move(id);
    c.byteSize = bytes;
    c.duration = 12.5;
    c.pixelWidth = 1920;
    c.pixelHeight = 1080;
    c.isFavorite = favorite;
    return c;
}

// Both sets hold strings, so swapping the segment and exact-copy arguments would still compile.
VideoDuplicateGroup group(std::vector<VideoDupCandidate> members, bool review = true, std::set<std::string> seg = {},
                          std::set<std::string> exactCopies = {}) {
    return VideoDuplicateGroup{std::move(members), review, std::move(seg), std::move(exactCopies)};
}

TEST(VideoDuplicateFinder, ClustersAreSortedByReclaimableBytesWithStableIds) {
    const auto clusters = VideoDuplicateFinder::clusters({
        group({member("B", 30), member("A", 10)}, false),
        group({member("lonely", 99)}),
        group({member("C", 10, true), member("D", 20), member("E", 30)}, true, {"E"}, {"D"}),
        group({member("F", 30), member("G", 10)}),
    });
    // Four groups go in and three clusters come out: the one with a single member has nothing to
    // reclaim.
    ASSERT_EQ(clusters.size(), 3U);
    // 50 bytes first; the two of 10 bytes keep their input order.
    EXPECT_EQ(clusters[0].id, "video-content-v1|C|D|E");
    // The favourite C is kept although it is the smallest, which frees D and E: 20 + 30 = 50.
    EXPECT_EQ(clusters[0].reclaimableBytes, 50);
    EXPECT_EQ(clusters[0].recommendedKeepID, "C");
    EXPECT_EQ(clusters[0].segmentMemberIDs, std::set<std::string>{"E"});
    EXPECT_TRUE(clusters[0].requiresReview);
    // A byte-identical copy in a cluster for review stays marked, and chosen.
    EXPECT_EQ(clusters[0].exactCopyMemberIDs, std::set<std::string>{"D"});
    EXPECT_EQ(PhotoSelectionDefaults::forClusters({clusters[0]}), std::set<std::string>{"D"});
    // The id lists members in sorted order, not input or keeper order: B came first and is kept.
    EXPECT_EQ(clusters[1].id, "video-content-v1|A|B");
    EXPECT_EQ(clusters[1].recommendedKeepID, "B");
    EXPECT_EQ(clusters[1].reclaimableBytes, 10);
    EXPECT_FALSE(clusters[1].requiresReview);
    EXPECT_EQ(clusters[2].id, "video-content-v1|F|G");

    // The keeper leads the member list.
    const PhotoAsset& keeper = clusters[0].members.front();
    EXPECT_TRUE(keeper.isFavorite);
    EXPECT_EQ(keeper.videoDuration, 12.5);
    EXPECT_FALSE(keeper.isScreenshot || keeper.isLivePhoto || keeper.isDepthEffect);
    EXPECT_TRUE(VideoDuplicateFinder::clusters({}).empty());
}

}  // namespace VideoDuplicateFinderTest
}  // namespace tessary
