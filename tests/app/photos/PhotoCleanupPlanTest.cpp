#include "app/photos/PhotoCleanupPlan.h"

#include <gtest/gtest.h>

namespace tessary {
namespace PhotoCleanupPlanTest {

PhotoAsset asset(const std::string& id, std::int64_t bytes) {
    PhotoAsset a;
    a.localIdentifier = id;
    a.byteSize = bytes;
    return a;
}

VideoAsset video(const std::string& id, std::int64_t bytes, double seconds) {
    VideoAsset v;
    v.localIdentifier = id;
    v.byteSize = bytes;
    v.duration = seconds;
    return v;
}

PhotoCategoryResult items(PhotoFindingKind kind, PhotoAction action, std::vector<PhotoAsset> assets) {
    return {.kind = kind, .items = std::move(assets), .action = action};
}

// One cluster per list of members; the first member is the keeper.
PhotoCategoryResult clusters(PhotoFindingKind kind, std::vector<std::vector<PhotoAsset>> groups) {
    PhotoCategoryResult c{.kind = kind, .action = PhotoAction::deleteAssets()};
    for (auto& members : groups) {
        PhotoCluster cluster{.id = members.front().localIdentifier,
                             .members = members,
                             .recommendedKeepID = members.front().localIdentifier};
        for (std::size_t i = 1; i < members.size(); ++i) cluster.reclaimableBytes += members[i].byteSize;
        c.clusters.push_back(std::move(cluster));
    }
    return c;
}

std::vector<std::string> kindsOf(const std::vector<PhotoActionGroup>& plan) {
    std::vector<std::string> out;
    for (const auto& g : plan) out.emplace_back(g.id());
    return out;
}

TEST(PhotoCleanupPlanTest, DeletionsComeFirstInTheirOwnOrderAndASharedIdIsPlannedOnce) {
    // "dup" is both a duplicate to delete and a photo worth re-encoding; the
    // re-encode category is listed first but deletes nothing.
    const std::vector<PhotoCategoryResult> categories = {
        items(PhotoFindingKind::compressible, PhotoAction::recompress(PhotoQuality::high),
              {asset("dup", 40), asset("big", 10)}),
        items(PhotoFindingKind::screenshot, PhotoAction::deleteAssets(), {asset("shot", 7)}),
        clusters(PhotoFindingKind::exactDuplicate, {{asset("keep", 40), asset("dup", 40)}}),
        items(PhotoFindingKind::liveSlimmable, PhotoAction::convertLiveToStill(), {asset("live", 5)}),
    };
    const auto plan = PhotoCleanupPlan::build(categories, {"dup", "big", "shot", "live"}, VideoQuality::hd720);

    EXPECT_EQ(kindsOf(plan),
              (std::vector<std::string>{"screenshot", "exactDuplicate", "compressible", "liveSlimmable"}));
    EXPECT_EQ(plan[1].ids, std::vector<std::string>{"dup"});
    EXPECT_EQ(plan[2].ids, std::vector<std::string>{"big"});
    // Estimates: delete frees its bytes; 10 bytes re-encoded free 3 (2.5
    // rounded away from zero); 5 bytes of Live Photo free 4 (3.5).
    EXPECT_EQ(plan[0].estimatedFreedBytes, 7);
    EXPECT_EQ(plan[1].estimatedFreedBytes, 40);
    EXPECT_EQ(plan[2].bytes, 10);
    EXPECT_EQ(plan[2].estimatedFreedBytes, 3);
    EXPECT_EQ(plan[3].estimatedFreedBytes, 4);
    EXPECT_EQ(plan[1].reviewTitleKey(), "photo.confirm.action.delete");
    EXPECT_EQ(plan[3].reviewTitleKey(), "photo.confirm.action.live");
}

TEST(PhotoCleanupPlanTest, CleaningEverythingNeverDeletesEveryCopy) {
    // The keepers are also worth re-encoding or slimming, so cleaning
    // everything selects every member of their clusters.
    const struct {
        const char* name;
        std::vector<PhotoCategoryResult> categories;
        std::vector<std::vector<std::string>> steps;
    } cases[] = {
        {"photos",
         {clusters(PhotoFindingKind::exactDuplicate, {{asset("k", 4'000'000), asset("d", 4'000'000)}}),
          items(PhotoFindingKind::compressible, PhotoAction::recompress(PhotoQuality::high),
                {asset("k", 4'000'000), asset("d", 4'000'000)})},
         {{"d"}, {"k"}}},
        {"videos",
         {clusters(PhotoFindingKind::duplicateVideo, {{asset("v1", 9'000'000), asset("v2", 9'000'000)}}),
          {.kind = PhotoFindingKind::slimmableVideo,
           .videos = {video("v1", 9'000'000, 10), video("v2", 9'000'000, 10)},
           .action = PhotoAction::compressVideo(VideoQuality::hd720)}},
         {{"v2"}, {"v1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto selection = PhotoCleanupPlan::cleanAllSelection(c.categories);
        std::vector<std::vector<std::string>> steps;
        for (const auto& g : PhotoCleanupPlan::build(c.categories, selection, VideoQuality::hd720))
            steps.push_back(g.ids);
        EXPECT_EQ(steps, c.steps);
    }
    // Chosen one by one, all three shots of a cluster: its keeper stays.
    const auto shots = clusters(PhotoFindingKind::similar, {{asset("a", 1), asset("b", 1), asset("c", 1)}});
    EXPECT_EQ(PhotoCleanupPlan::build({shots}, {"a", "b", "c"}, VideoQuality::hd720)[0].ids,
              (std::vector<std::string>{"b", "c"}));
}

TEST(PhotoCleanupPlanTest, CategoriesWithNothingLeftToPlanGiveNoStep) {
    const std::vector<PhotoCategoryResult> categories = {
        clusters(PhotoFindingKind::exactDuplicate, {{asset("a", 5), asset("b", 5)}}),
        clusters(PhotoFindingKind::similar, {{asset("c", 5), asset("b", 5)}, {asset("d", 5), asset("b", 5)}}),
    };
    EXPECT_TRUE(PhotoCleanupPlan::build(categories, {}, VideoQuality::hd720).empty());
    EXPECT_EQ(kindsOf(PhotoCleanupPlan::build(categories, {"b"}, VideoQuality::hd720)),
              std::vector<std::string>{"exactDuplicate"});
    // One photo in two clusters of one category is acted on once.
    const auto similarOnly = PhotoCleanupPlan::build({categories[1]}, {"b"}, VideoQuality::hd720);
    ASSERT_EQ(similarOnly.size(), 1u);
    EXPECT_EQ(similarOnly[0].ids, std::vector<std::string>{"b"});
    EXPECT_EQ(similarOnly[0].bytes, 5);
}

TEST(PhotoCleanupPlanTest, VideoStepsCompressAtTheChosenPresetAndDuplicateVideosAreDeleted) {
    // 10 s at low360 (600 kbit/s) is 750,000 bytes; at hd720 2,500,000.
    const std::vector<PhotoCategoryResult> categories = {
        {.kind = PhotoFindingKind::slimmableVideo,
         .videos = {video("v1", 4'000'000, 10), video("v2", 9'000'000, 10)},
         .action = PhotoAction::compressVideo(VideoQuality::hd720)},
        clusters(PhotoFindingKind::duplicateVideo, {{asset("v3", 100), asset("v4", 100)}}),
    };
    const auto plan = PhotoCleanupPlan::build(categories, {"v1", "v4"}, VideoQuality::low360);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].reviewTitleKey(), "photo.confirm.action.deleteVideo");
    EXPECT_EQ(plan[1].action, PhotoAction::compressVideo(VideoQuality::low360));
    EXPECT_EQ(plan[1].estimatedFreedBytes, 4'000'000 - 750'000);
    EXPECT_EQ(plan[1].reviewTitleKey(), "photo.confirm.action.compressVideo");

    EXPECT_EQ(PhotoCleanupPlan::reclaimableSize(categories[0], VideoQuality::hd720), 1'500'000 + 6'500'000);
    EXPECT_EQ(PhotoCleanupPlan::reclaimableSize(categories[0], VideoQuality::low360), 3'250'000 + 8'250'000);
    EXPECT_EQ(PhotoCleanupPlan::reclaimableSize(categories[1], VideoQuality::low360), 100);
}

TEST(PhotoCleanupPlanTest, RecordKindIsVideoOnlyForPlansThatOnlyCompressVideos) {
    const PhotoActionGroup compress{.kind = PhotoFindingKind::slimmableVideo,
                                    .action = PhotoAction::compressVideo(VideoQuality::sd540)};
    const PhotoActionGroup deleteVideos{.kind = PhotoFindingKind::duplicateVideo,
                                        .action = PhotoAction::deleteAssets()};
    const PhotoActionGroup recompress{.kind = PhotoFindingKind::compressible,
                                      .action = PhotoAction::recompress(PhotoQuality::medium)};
    const struct {
        std::vector<PhotoActionGroup> plan;
        CleanRecordKind kind;
    } cases[] = {
        {{compress}, CleanRecordKind::video},
        {{recompress, compress}, CleanRecordKind::photos},
        {{deleteVideos}, CleanRecordKind::photos},
    };
    for (const auto& c : cases) EXPECT_EQ(PhotoCleanupPlan::recordKind(c.plan, VideoQuality::sd540), c.kind);
}

TEST(PhotoCleanupPlanTest, SizeFigures) {
    EXPECT_EQ(PhotoCleanupPlan::estimatedAfterBytes(asset("a", 4), PhotoFindingKind::compressible), 3);
    EXPECT_EQ(PhotoCleanupPlan::estimatedAfterBytes(asset("a", 5), PhotoFindingKind::liveSlimmable), 2);
    EXPECT_EQ(PhotoCleanupPlan::estimatedAfterBytes(asset("a", 5), PhotoFindingKind::screenshot), 5);

    const std::vector<PhotoCategoryResult> categories = {
        clusters(PhotoFindingKind::exactDuplicate, {{asset("a", 10), asset("b", 10)}}),
        items(PhotoFindingKind::blurry, PhotoAction::deleteAssets(), {asset("c", 30)}),
        items(PhotoFindingKind::screenshot, PhotoAction::deleteAssets(), {asset("b", 12), asset("d", 3)}),
    };
    const auto sizes = PhotoCleanupPlan::byteSizeByID(categories);
    EXPECT_EQ(sizes.at("b"), 12);  // the later listing wins
    EXPECT_EQ(PhotoCleanupPlan::selectedBytes({"b", "c", "unknown"}, sizes), 42);
    // Blurry photos stay out of the clean-everything figure and selection.
    EXPECT_EQ(PhotoCleanupPlan::defaultReclaimable(categories, VideoQuality::hd720), 10 + 15);
    EXPECT_EQ(PhotoCleanupPlan::cleanAllSelection(categories), (std::set<std::string>{"b", "d"}));
    EXPECT_EQ(PhotoCleanupPlan::openingSelection(categories, PhotoFindingKind::screenshot), std::set<std::string>{});
    EXPECT_EQ(PhotoCleanupPlan::openingSelection(categories, PhotoFindingKind::compressible), std::set<std::string>{});
}

}  // namespace PhotoCleanupPlanTest
}  // namespace tessary
