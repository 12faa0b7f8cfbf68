#include "ui/photos/PhotoResultsView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <algorithm>

#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/components/PrimaryButton.h"
#include "ui/photos/PhotoComponents.h"

namespace tessary {
namespace PhotoResultsViewTest {

using Kind = PhotoFindingKind;

PhotoAsset photo(const std::string& id, std::int64_t bytes) {
    PhotoAsset p;
    p.localIdentifier = id;
    p.pixelWidth = 4032;
    p.pixelHeight = 3024;
    p.byteSize = bytes;
    return p;
}

PhotoCluster cluster(const std::string& id, std::vector<PhotoAsset> members, bool requiresReview = false) {
    PhotoCluster c;
    c.id = id;
    c.members = members;
    c.recommendedKeepID = members.front().localIdentifier;
    for (std::size_t i = 1; i < members.size(); ++i) c.reclaimableBytes += members[i].byteSize;
    c.requiresReview = requiresReview;
    return c;
}

VideoAsset video(const std::string& id, std::int64_t bytes) {
    VideoAsset v;
    v.localIdentifier = id;
    v.byteSize = bytes;
    v.duration = 120;
    v.pixelWidth = 1920;
    v.pixelHeight = 1080;
    return v;
}

// The results screen over a Photos state whose last scan gave `categories`.
class PhotoResultsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        context = test::isolatedContext(tmp);
        state =
            std::make_unique<PhotoCleanupState>(*context, PhotoCleanupState::Engines{}, VideoRepairSession::Engines{});
    }
    void TearDown() override {
        view.reset();
        state.reset();
    }

    PhotoResultsView& show(std::vector<PhotoCategoryResult> categories) {
        state->finishScan(state->scanEpoch(), std::move(categories));
        view = std::make_unique<PhotoResultsView>(*state);
        view->resize(900, 700);
        view->show();
        return *view;
    }

    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> state;
    std::unique_ptr<PhotoResultsView> view;
};

// Blurry photos are never chosen by the clean-all button: the header counts
// them, the bar has nothing to offer and is left out.
TEST_F(PhotoResultsScreen, OnlyBlurryPhotosShowTheirTotalAndNoBar) {
    auto& v = show({{.kind = Kind::blurry,
                     .items = {photo("b1", 3'000'000), photo("b2", 2'000'000)},
                     .action = PhotoAction::deleteAssets()}});
    EXPECT_EQ(v.totalText().toStdString(), formatBytes(5'000'000));
    EXPECT_FALSE(v.barText().has_value());
    EXPECT_TRUE(v.findChildren<PrimaryButton*>().isEmpty());
    ASSERT_EQ(v.photoRows().size(), 1u);
    EXPECT_EQ(v.photoRows()[0].kind, Kind::blurry);
    EXPECT_EQ(v.photoRows()[0].sizeText.toStdString(), formatBytes(5'000'000));
    EXPECT_EQ(v.photoRows()[0].countText.toStdString(), LP("photo.unit.photos", 2));
    EXPECT_TRUE(v.videoRows().empty());
    EXPECT_EQ(v.findChildren<PhotoCategoryRow*>().size(), 1);
}

// Groups are counted by their clusters, large videos by their videos; a
// category that needs review shows its full size but stays out of the bar.
TEST_F(PhotoResultsScreen, CountsGroupsAndVideosAndTheBarLeavesOutWhatNeedsReview) {
    const PhotoCategoryResult exact{.kind = Kind::exactDuplicate,
                                    .clusters = {cluster("e1", {photo("a", 100), photo("a2", 100), photo("a3", 100)}),
                                                 cluster("e2", {photo("c", 400), photo("c2", 400)})},
                                    .action = PhotoAction::deleteAssets()};
    const PhotoCategoryResult similar{.kind = Kind::similar,
                                      .clusters = {cluster("s1", {photo("s", 5000), photo("s2", 7000)}, true)},
                                      .action = PhotoAction::deleteAssets()};
    const PhotoCategoryResult large{.kind = Kind::slimmableVideo,
                                    .videos = {video("v1", 400'000'000), video("v2", 300'000'000)},
                                    .action = PhotoAction::compressVideo(VideoQuality::hd720)};
    auto& v = show({exact, similar, large});
    ASSERT_EQ(v.photoRows().size(), 2u);
    EXPECT_EQ(v.photoRows()[0].countText.toStdString(), LP("photo.unit.group", 2));
    EXPECT_EQ(v.photoRows()[0].sizeText.toStdString(), formatBytes(600));
    EXPECT_EQ(v.photoRows()[1].sizeText.toStdString(), formatBytes(7000));
    ASSERT_EQ(v.videoRows().size(), 1u);
    EXPECT_EQ(v.videoRows()[0].countText.toStdString(), LP("photo.unit.videos", 2));
    const std::int64_t videoSaving = large.videos[0].estimatedSavedBytes(VideoQuality::hd720) +
                                     large.videos[1].estimatedSavedBytes(VideoQuality::hd720);
    // The video savings are predictions, and the figures holding them say so.
    EXPECT_EQ(v.videoRows()[0].sizeText.toStdString(), formatEstimatedBytes(videoSaving));
    EXPECT_EQ(v.totalText().toStdString(), formatEstimatedBytes(600 + 7000 + videoSaving));
    ASSERT_TRUE(v.barText().has_value());
    EXPECT_EQ(v.barText()->toStdString(), L("photo.results.group.save", formatEstimatedBytes(600 + videoSaving)));

    // Only clusters that need review: the row keeps its size, the bar goes.
    auto& alone = show({similar});
    EXPECT_EQ(alone.photoRows()[0].sizeText.toStdString(), formatBytes(7000));
    EXPECT_FALSE(alone.barText().has_value());
    EXPECT_TRUE(alone.videoRows().empty());
}

TEST_F(PhotoResultsScreen, FindingsOnlyInVideosLeaveThePhotosGroupOut) {
    auto& v = show({{.kind = Kind::slimmableVideo,
                     .videos = {video("v1", 400'000'000)},
                     .action = PhotoAction::compressVideo(VideoQuality::hd720)}});
    EXPECT_TRUE(v.photoRows().empty());
    EXPECT_EQ(v.findChildren<PhotoCategoryRow*>().size(), 1);
    const auto labels = v.findChildren<QLabel*>();
    const QString photosTitle = test::text("photo.results.group.photos");
    EXPECT_TRUE(std::none_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == photosTitle; }));
}

// The clean-all button gives the categories not ticked in their default
// choice (never a blurry photo), keeps what was ticked in the page, then
// opens the confirmation; a row opens its page again with what the page and
// the confirmation showed, one selection for both. The bar's figure follows
// what the page chose.
TEST_F(PhotoResultsScreen, CleanAllKeepsWhatThePageTickedAndARowOpensItsPageWithTheSameChoice) {
    auto& v = show(
        {{.kind = Kind::exactDuplicate,
          .clusters = {cluster("e1", {photo("a", 100), photo("a2", 100)})},
          .action = PhotoAction::deleteAssets()},
         {.kind = Kind::blurry, .items = {photo("b", 50), photo("b2", 70)}, .action = PhotoAction::deleteAssets()}});
    ASSERT_TRUE(v.barText().has_value());
    EXPECT_EQ(v.barText()->toStdString(), L("photo.results.group.save", formatBytes(100)));
    state->open(Kind::blurry);
    state->toggle("b");
    state->setFlow(PhotoFlow::results);
    QCoreApplication::processEvents();
    EXPECT_EQ(v.barText()->toStdString(), L("photo.results.group.save", formatBytes(100 + 50)));
    auto buttons = v.findChildren<PrimaryButton*>();
    ASSERT_EQ(buttons.size(), 1);
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    EXPECT_EQ(state->flow(), PhotoFlow::confirm);
    EXPECT_EQ(state->choices(), (PhotoChoices{{Kind::exactDuplicate, {"a2"}}, {Kind::blurry, {"b"}}}));

    auto rows = v.findChildren<PhotoCategoryRow*>();
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(state->flow(), PhotoFlow::grid);
    EXPECT_EQ(state->flowKind(), Kind::blurry);
    EXPECT_EQ(state->selection(), (std::set<std::string>{"b"}));
}

}  // namespace PhotoResultsViewTest
}  // namespace tessary
