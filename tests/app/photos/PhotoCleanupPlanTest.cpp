#include "app/photos/PhotoCleanupPlan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessary {
namespace PhotoCleanupPlanTest {

PhotoAsset asset(const std::string& id, std::int64_t bytes, std::int64_t pairedVideoBytes = 0) {
    PhotoAsset a;
    a.localIdentifier = id;
    a.byteSize = bytes;
    a.pairedVideoBytes = pairedVideoBytes;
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
        items(PhotoFindingKind::liveSlimmable, PhotoAction::convertLiveToStill(), {asset("live", 5, 21)}),
    };
    const PhotoChoices choices = {{PhotoFindingKind::compressible, {"dup", "big"}},
                                  {PhotoFindingKind::screenshot, {"shot"}},
                                  {PhotoFindingKind::exactDuplicate, {"dup"}},
                                  {PhotoFindingKind::liveSlimmable, {"live"}}};
    const auto plan = PhotoCleanupPlan::build(categories, choices, VideoQuality::hd720);

    EXPECT_EQ(kindsOf(plan),
              (std::vector<std::string>{"screenshot", "exactDuplicate", "compressible", "liveSlimmable"}));
    EXPECT_EQ(plan[1].ids, std::vector<std::string>{"dup"});
    EXPECT_EQ(plan[2].ids, std::vector<std::string>{"big"});
    // Estimates: delete frees its bytes; 10 bytes re-encoded free 3 (2.5
    // rounded away from zero); a Live Photo made a still frees its video (a
    // still is never larger than its photo).
    EXPECT_EQ(plan[0].estimatedFreedBytes, 7);
    EXPECT_EQ(plan[1].estimatedFreedBytes, 40);
    EXPECT_EQ(plan[2].bytes, 10);
    EXPECT_EQ(plan[2].estimatedFreedBytes, 3);
    EXPECT_EQ(plan[3].bytes, 26);
    EXPECT_EQ(plan[3].estimatedFreedBytes, 21);
    EXPECT_EQ(plan[1].reviewTitleKey(), "photo.confirm.action.delete");
    EXPECT_EQ(plan[3].reviewTitleKey(), "photo.confirm.action.live");
    EXPECT_EQ(plan[1].reviewCountKey(), "photo.confirm.count.delete");
    EXPECT_EQ(plan[2].reviewCountKey(), "photo.confirm.count.recompress");
    EXPECT_EQ(plan[3].reviewCountKey(), "photo.confirm.count.live");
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
        const auto choices = PhotoCleanupPlan::cleanAllChoices(c.categories, {});
        std::vector<std::vector<std::string>> steps;
        for (const auto& g : PhotoCleanupPlan::build(c.categories, choices, VideoQuality::hd720))
            steps.push_back(g.ids);
        EXPECT_EQ(steps, c.steps);
    }
    // Chosen one by one, all three shots of a cluster: its keeper stays.
    const auto shots = clusters(PhotoFindingKind::similar, {{asset("a", 1), asset("b", 1), asset("c", 1)}});
    EXPECT_EQ(
        PhotoCleanupPlan::build({shots}, {{PhotoFindingKind::similar, {"a", "b", "c"}}}, VideoQuality::hd720)[0].ids,
        (std::vector<std::string>{"b", "c"}));
}

TEST(PhotoCleanupPlanTest, CategoriesWithNothingLeftToPlanGiveNoStep) {
    const std::vector<PhotoCategoryResult> categories = {
        clusters(PhotoFindingKind::exactDuplicate, {{asset("a", 5), asset("b", 5)}}),
        clusters(PhotoFindingKind::similar, {{asset("c", 5), asset("b", 5)}, {asset("d", 5), asset("b", 5)}}),
    };
    EXPECT_TRUE(PhotoCleanupPlan::build(categories, {}, VideoQuality::hd720).empty());
    const PhotoChoices both = {{PhotoFindingKind::exactDuplicate, {"b"}}, {PhotoFindingKind::similar, {"b"}}};
    EXPECT_EQ(kindsOf(PhotoCleanupPlan::build(categories, both, VideoQuality::hd720)),
              std::vector<std::string>{"exactDuplicate"});
    // One photo in two clusters of one category is acted on once.
    const auto similarOnly =
        PhotoCleanupPlan::build({categories[1]}, {{PhotoFindingKind::similar, {"b"}}}, VideoQuality::hd720);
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
    const PhotoChoices choices = {{PhotoFindingKind::slimmableVideo, {"v1"}},
                                  {PhotoFindingKind::duplicateVideo, {"v4"}}};
    const auto plan = PhotoCleanupPlan::build(categories, choices, VideoQuality::low360);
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
    // A Live Photo takes its photo and its video on disk; its still at most
    // the photo (it promised 50 KB becoming about 15 KB, and grew to 157 KB).
    EXPECT_EQ(PhotoCleanupPlan::onDiskBytes(asset("a", 5, 20)), 25);
    EXPECT_EQ(PhotoCleanupPlan::estimatedAfterBytes(asset("a", 5, 20), PhotoFindingKind::liveSlimmable), 5);
    EXPECT_EQ(PhotoCleanupPlan::estimatedAfterBytes(asset("a", 5), PhotoFindingKind::screenshot), 5);

    const std::vector<PhotoCategoryResult> categories = {
        clusters(PhotoFindingKind::exactDuplicate, {{asset("a", 10), asset("b", 10)}}),
        items(PhotoFindingKind::blurry, PhotoAction::deleteAssets(), {asset("c", 30)}),
        items(PhotoFindingKind::screenshot, PhotoAction::deleteAssets(), {asset("b", 12), asset("d", 3)}),
    };
    const auto sizes = PhotoCleanupPlan::byteSizeByID(categories);
    EXPECT_EQ(sizes.at("b"), 12);  // the later listing wins
    // A Live Photo's video leaves with it.
    EXPECT_EQ(PhotoCleanupPlan::byteSizeByID(
                  {items(PhotoFindingKind::liveSlimmable, PhotoAction::convertLiveToStill(), {asset("e", 4, 9)})})
                  .at("e"),
              13);
    EXPECT_EQ(PhotoCleanupPlan::selectedBytes({"b", "c", "unknown"}, sizes), 42);
    // Blurry photos stay out of the clean-everything figure and choices; "b"
    // is a duplicate and a screenshot and is counted once, at its size.
    EXPECT_EQ(PhotoCleanupPlan::defaultReclaimable(categories, {}, VideoQuality::hd720), 12 + 3);
    EXPECT_EQ(PhotoCleanupPlan::cleanAllChoices(categories, {}),
              (PhotoChoices{{PhotoFindingKind::exactDuplicate, {"b"}},
                            {PhotoFindingKind::blurry, {}},
                            {PhotoFindingKind::screenshot, {"b", "d"}}}));
    EXPECT_EQ(PhotoCleanupPlan::openingSelection(categories, PhotoFindingKind::screenshot), std::set<std::string>{});
    EXPECT_EQ(PhotoCleanupPlan::openingSelection(categories, PhotoFindingKind::compressible), std::set<std::string>{});
}

// The review of a clean-all shows what the category pages showed: a group the
// user unticked stays unticked, a screenshot page seen with nothing selected
// adds no screenshot, no blurry photo is deleted unasked (not even one that
// the compressible category also lists, which only re-encodes it), and the
// figure the results screen offers is the review's total.
TEST(PhotoCleanupPlanTest, TheCombinedReviewHoldsWhatThePagesShowedAndItsTotalIsTheOfferedFigure) {
    const std::vector<PhotoCategoryResult> categories = {
        clusters(PhotoFindingKind::exactDuplicate,
                 {{asset("k1", 2'000'000), asset("d1", 2'000'000)}, {asset("k2", 3'000'000), asset("d2", 3'000'000)}}),
        items(PhotoFindingKind::screenshot, PhotoAction::deleteAssets(), {asset("s1", 760'000), asset("s2", 5'000)}),
        items(PhotoFindingKind::blurry, PhotoAction::deleteAssets(), {asset("b1", 4'000'000), asset("b2", 26'000'000)}),
        items(PhotoFindingKind::compressible, PhotoAction::recompress(PhotoQuality::high),
              {asset("b1", 4'000'000), asset("c1", 8'000'000)}),
    };
    const struct {
        const char* name;
        PhotoChoices made;  // in the category pages the user opened
        std::vector<std::pair<std::string, std::vector<std::string>>> steps;
    } cases[] = {
        {"nothing opened: the defaults, screenshots in, blurry photos out",
         {},
         {{"exactDuplicate", {"d1", "d2"}}, {"screenshot", {"s1", "s2"}}, {"compressible", {"b1", "c1"}}}},
        {"a group unticked and the screenshot page seen with nothing chosen",
         {{PhotoFindingKind::exactDuplicate, {"d1"}}, {PhotoFindingKind::screenshot, {}}},
         {{"exactDuplicate", {"d1"}}, {"compressible", {"b1", "c1"}}}},
        {"a blurry photo chosen in its own page is deleted, the other is not",
         {{PhotoFindingKind::blurry, {"b2"}}, {PhotoFindingKind::compressible, {"c1"}}},
         {{"exactDuplicate", {"d1", "d2"}},
          {"screenshot", {"s1", "s2"}},
          {"blurry", {"b2"}},
          {"compressible", {"c1"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = PhotoCleanupPlan::build(categories, PhotoCleanupPlan::cleanAllChoices(categories, c.made),
                                                  VideoQuality::hd720);
        std::vector<std::pair<std::string, std::vector<std::string>>> steps;
        for (const auto& g : plan) steps.emplace_back(std::string(g.id()), g.ids);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(PhotoCleanupPlan::defaultReclaimable(categories, c.made, VideoQuality::hd720),
                  PhotoCleanupPlan::estimatedTotal(plan));
        // Re-encoding frees an estimate; deleting frees the files' size.
        EXPECT_EQ(PhotoCleanupPlan::freesAnEstimate(plan), std::ranges::any_of(plan, [](const PhotoActionGroup& g) {
                      return g.kind == PhotoFindingKind::compressible;
                  }));
    }
    // The first case in figures: two copies, both screenshots, a quarter of
    // the two compressible photos.
    EXPECT_EQ(PhotoCleanupPlan::defaultReclaimable(categories, {}, VideoQuality::hd720),
              2'000'000 + 3'000'000 + 765'000 + 3'000'000);
}

// After a cleanup the categories are those of the scan less what left the
// library: emptied lists, groups of one and empty categories go, a group's
// figure is counted again, and a keeper that went hands over.
TEST(PhotoCleanupPlanTest, WhatACleanupTookLeavesTheCategories) {
    PhotoAsset big = asset("k", 5'000'000);
    big.pixelWidth = 4000;
    big.pixelHeight = 3000;
    const std::vector<PhotoCategoryResult> categories = {
        clusters(PhotoFindingKind::exactDuplicate, {{asset("a", 10), asset("b", 10)}}),
        clusters(PhotoFindingKind::similar, {{asset("x", 7), big, asset("y", 9), asset("z", 4)}}),
        items(PhotoFindingKind::screenshot, PhotoAction::deleteAssets(), {asset("s", 3)}),
        {.kind = PhotoFindingKind::slimmableVideo,
         .videos = {video("v1", 9'000'000, 10), video("v2", 9'000'000, 10)},
         .action = PhotoAction::compressVideo(VideoQuality::hd720)},
    };
    const auto left = PhotoCleanupPlan::withoutAssets(categories, {"b", "x", "s", "v1"});
    ASSERT_EQ(kindsOf(PhotoCleanupPlan::build(left, PhotoCleanupPlan::cleanAllChoices(left, {}), VideoQuality::hd720)),
              (std::vector<std::string>{"similar", "slimmableVideo"}));
    ASSERT_EQ(left.size(), 2u);
    const PhotoCluster& shots = left[0].clusters.at(0);
    ASSERT_EQ(shots.members.size(), 3u);
    EXPECT_EQ(shots.recommendedKeepID, "k");  // the one with most pixels
    EXPECT_EQ(shots.reclaimableBytes, 9 + 4);
    EXPECT_EQ(left[1].videos.size(), 1u);
    EXPECT_EQ(left[1].videos[0].localIdentifier, "v2");
    EXPECT_EQ(
        PhotoCleanupPlan::withoutAssets(
            PhotoChoices{{PhotoFindingKind::similar, {"x", "y"}}, {PhotoFindingKind::screenshot, {"s"}}}, {"x", "s"}),
        (PhotoChoices{{PhotoFindingKind::similar, {"y"}}, {PhotoFindingKind::screenshot, {}}}));
}

}  // namespace PhotoCleanupPlanTest
}  // namespace tessary
