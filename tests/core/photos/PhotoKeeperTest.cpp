/*
 * Checks which photo of a group of look-alikes is kept, first on the choice alone and then through
 * a whole scan. The first test turns table rows into assets and a map of scores, and compares the
 * chosen identifier with the expected one. The second writes three JPEGs of one scene to a folder,
 * scans it and reads the recommendation from the resulting cluster.
 */
#include "core/photos/PhotoKeeper.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "core/photos/FeatureStore.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoScanEngine.h"
#include "platform/image/ImageCodec.h"

namespace tessary {
namespace PhotoKeeperTest {

struct Member {
    const char* id;
    int width;
    std::optional<double> score;  // none: not scored
};

PhotoAsset asset(const Member& m) {
    PhotoAsset a;
    a.localIdentifier = m.id;
    a.pixelWidth = m.width;
    // Every member is 4:3, so a greater width also means more pixels: 4000 gives 4000 x 3000, 2016
    // gives 2016 x 1512.
    a.pixelHeight = m.width * 3 / 4;
    a.byteSize = m.width * 100;
    return a;
}

// The keeper is the member with the most pixels unless that one is blurry
// (scores under the boundary) and another is known not to be: then the
// sharpest of those. A member without a score is never called blurry.
TEST(PhotoKeeper, ABlurredLargestMemberGivesWayToTheSharpestSharpOne) {
    struct Case {
        const char* name;
        std::vector<Member> members;
        // A score equal to the boundary counts as sharp: with 30, a score of 29.9 is blurry and 30
        // is not.
        double boundary;
        const char* keeper;
    };
    const Case cases[] = {
        {"blurred large member", {{"large", 4000, 9.4}, {"mid", 2016, 45}, {"small", 1024, 60}}, 30, "small"},
        {"sharpest is not the smallest", {{"large", 4000, 9.4}, {"mid", 2016, 70}, {"small", 1024, 60}}, 30, "mid"},
        {"all blurry", {{"large", 4000, 9.4}, {"mid", 2016, 12}, {"small", 1024, 20}}, 30, "large"},
        {"none blurry", {{"large", 4000, 31}, {"mid", 2016, 45}, {"small", 1024, 90}}, 30, "large"},
        {"on the boundary is sharp", {{"large", 4000, 29.9}, {"mid", 2016, 30}}, 30, "mid"},
        {"a stricter setting", {{"large", 4000, 40}, {"mid", 2016, 55}}, 50, "mid"},
        {"keeper unscored", {{"large", 4000, std::nullopt}, {"mid", 2016, 80}}, 30, "large"},
        {"others unscored", {{"large", 4000, 9.4}, {"mid", 2016, std::nullopt}}, 30, "large"},
        {"one other unscored", {{"large", 4000, 9.4}, {"mid", 2016, std::nullopt}, {"small", 1024, 35}}, 30, "small"},
        {"no scores at all", {{"mid", 2016, std::nullopt}, {"large", 4000, std::nullopt}}, 30, "large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PhotoAsset> members;
        std::map<std::string, double> scores;
        for (const auto& m : c.members) {
            members.push_back(asset(m));
            // An unscored member gets no entry at all; a 0 in its place would fall under the
            // boundary and make it blurry.
            if (m.score) scores[m.id] = *m.score;
        }
        const PhotoAsset* keeper = PhotoKeeper::choose(members, scores, c.boundary);
        ASSERT_NE(keeper, nullptr);
        EXPECT_EQ(keeper->localIdentifier, c.keeper);
    }
    // An empty group has no keeper, which is told by null.
    EXPECT_EQ(PhotoKeeper::choose({}, {}, 30), nullptr);
}

// A scan of a burst whose largest shot is blurred recommends keeping a
// sharp shot, and reclaims the blurred one.
TEST(PhotoKeeper, AScanKeepsASharpShotOfABurstWhoseLargestShotIsBlurred) {
    test::LibraryFixture f;
    const Image scene = test::makeScene(301, 1600, 1200);
    f.writeJpeg("large.jpg", test::blurred(scene, 3), "2024:03:01 09:00:00");
    f.writeJpeg("mid.jpg", ImageCodec::fit(scene, 1008), "2024:03:01 09:00:02");
    f.writeJpeg("small.jpg", ImageCodec::fit(scene, 512), "2024:03:01 09:00:04");
    PhotoFolderLibrary library(f.options());
    // Fetched to translate the file name into its identifier for the check at the end.
    const auto refs = library.fetchAssets();
    // The store lies beside the library folder, not in it, and takes its name from that folder.
    FeatureStore store(f.root().parent_path() / (f.root().filename().string() + "-store"));
    PhotoScanEngine engine(library, store);
    const auto result = engine.scan({});
    ASSERT_TRUE(result);
    const PhotoCluster* group = nullptr;
    // Only a similar category with exactly one cluster is taken, so a burst split in two leaves
    // the pointer null. The pointer leads into the scan's result, which must outlive it.
    for (const auto& c : *result)
        if (c.kind == PhotoFindingKind::similar && c.clusters.size() == 1) group = &c.clusters[0];
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->members.size(), 3u);
    EXPECT_NE(group->recommendedKeepID, test::idNamed(refs, "large.jpg"));
    EXPECT_NE(group->recommendedKeepID, "");
}

}  // namespace PhotoKeeperTest
}  // namespace tessary
