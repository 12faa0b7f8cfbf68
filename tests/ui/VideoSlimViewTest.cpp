/*
 * Checks the screen that offers large videos for compression: the text of its rows, its savings
 * totals and its way to the confirmation and back. The row text is tested by a static function
 * alone; the other tests share a fixture with an isolated context and a cleanup state built on it.
 * They hand finished categories to that state, and the view is built over the same state, so a
 * change made on one side must be seen on the other. Expected savings come from the videos' own
 * estimates, not from typed numbers.
 */
#include "ui/photos/VideoSlimView.h"

#include <gtest/gtest.h>

#include <QTest>

#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/components/SegmentedControl.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoTiles.h"

namespace tessary {
namespace VideoSlimViewTest {

PhotoAsset photo(const std::string& id) {
    PhotoAsset p;
    p.localIdentifier = id;
    p.byteSize = 10;
    return p;
}

// Neither a relative path nor a creation date is set, so a meta line for this video ends with the
// text for the top folder and has no date.
VideoAsset video(const std::string& id, std::int64_t bytes, double duration = 300) {
    VideoAsset v;
    v.localIdentifier = id;
    v.byteSize = bytes;
    v.duration = duration;
    v.pixelWidth = 3840;
    v.pixelHeight = 2160;
    return v;
}

// A row is named by its file; the details say how long and how large the
// picture is, where the file lies in the library and when it was made.
TEST(VideoSlimRows, NamesAndMetaLines) {
    test::uiApplication();
    // 3725 seconds are 62 minutes and 5 seconds. The minutes are not carried into hours, so the
    // row reads 62:05.
    VideoAsset named = video("6A1F2B3C-4D5E-4F60-8172-93A4B5C6D7E1", 1, 3725);
    named.relativePath = "2024/Wedding/ceremony.mov";
    EXPECT_EQ(PhotoAssetText::name(named), "ceremony.mov");
    // Without a relative path there is no file name to show, and the general item text is used
    // instead of the identifier.
    EXPECT_EQ(PhotoAssetText::name(video("ABC/L0/001", 1)), L("photo.slim.item"));
    const std::string prefix = L("photo.slim.meta.video") + " · ";
    const std::string top = " · " + L("photo.file.top");
    EXPECT_EQ(VideoSlimView::rowMeta(named), prefix + "62:05 · 3840×2160 · 2024/Wedding");
    // Part seconds are cut off, not rounded: 59.9 gives 0:59, not 1:00.
    EXPECT_EQ(VideoSlimView::rowMeta(video("a", 1, 59.9)), prefix + "0:59 · 3840×2160" + top);
    // A negative duration is shown as zero.
    EXPECT_EQ(VideoSlimView::rowMeta(video("a", 1, -4)), prefix + "0:00 · 3840×2160" + top);
    named.creationDate = std::chrono::system_clock::time_point(std::chrono::seconds(1'718'000'000));
    EXPECT_EQ(VideoSlimView::rowMeta(named),
              prefix + "62:05 · 3840×2160 · 2024/Wedding · " +
                  LDate(*named.creationDate, DateStyle::mediumStyle, DateStyle::shortStyle));
}

// Each member is built on the one declared before it, from the folder up to the view, so they must
// be taken down in the opposite order.
class VideoSlimScreen : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        context = test::isolatedContext(tmp);
        state =
            std::make_unique<PhotoCleanupState>(*context, PhotoCleanupState::Engines{}, VideoRepairSession::Engines{});
        state->setVideoQuality(VideoQuality::hd720);
    }
    void TearDown() override {
        // The view goes before the state it refers to. The pool is then waited for while the
        // context and the folder still exist, so no job is left running without them.
        view.reset();
        state.reset();
        context->workPool().waitForDone();
    }

    // No scan runs: the categories are handed in under the state's current epoch, as if a scan had
    // just ended. The returned reference is valid until the next call or TearDown.
    VideoSlimView& show(std::vector<PhotoCategoryResult> categories) {
        state->finishScan(state->scanEpoch(), std::move(categories));
        view = std::make_unique<VideoSlimView>(*state, state->thumbnails());
        view->resize(900, 700);
        view->show();
        return *view;
    }

    std::string save(std::int64_t bytes) const { return L("photo.savings.save", formatEstimatedBytes(bytes)); }

    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> state;
    std::unique_ptr<VideoSlimView> view;
};

// The totals follow the preset and the selection; the rows' after sizes
// follow the preset; the selection is never touched by the preset.
TEST_F(VideoSlimScreen, TotalsFollowAQualityChangeAndADeselectedVideo) {
    const std::vector<VideoAsset> videos = {video("V1/L0/001", 900'000'000), video("V2/L0/001", 600'000'000),
                                            video("V3/L0/001", 300'000'000)};
    auto& v = show({{.kind = PhotoFindingKind::blurry, .items = {photo("blurred")}},
                    {.kind = PhotoFindingKind::slimmableVideo,
                     .videos = videos,
                     .action = PhotoAction::compressVideo(VideoQuality::hd720)}});
    // Opening the category selects its three videos; the photo toggled next makes four. The view
    // already exists by now, so its texts have to follow the state.
    state->open(PhotoFindingKind::slimmableVideo);
    // A photo of another category in the selection counts nowhere here.
    state->toggle("blurred");
    ASSERT_TRUE(v.hasCategory());
    // Adds the unrounded savings of the chosen videos, given by index, so that the total is
    // formatted once, as a whole.
    const auto saved = [&](VideoQuality q, std::initializer_list<std::size_t> chosen) {
        std::int64_t sum = 0;
        for (auto i : chosen) sum += videos[i].estimatedSavedBytes(q);
        return sum;
    };
    const std::int64_t hd = saved(VideoQuality::hd720, {0, 1, 2});
    EXPECT_EQ(v.headerSaveText().toStdString(), save(hd));
    EXPECT_EQ(v.footerSaveText().toStdString(), save(hd));
    EXPECT_EQ(v.footerCountText().toStdString(), L("photo.selectedCount.slim", 3));
    EXPECT_TRUE(v.continueEnabled());

    // The picker: every row's after size and both totals at the new preset.
    auto* picker = v.findChild<SegmentedControl*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->title(2), test::text("photo.q360"));
    const std::vector<QString> hdAfter = v.afterTexts();
    picker->choose(2);
    EXPECT_EQ(state->videoQuality(), VideoQuality::low360);
    const std::int64_t low = saved(VideoQuality::low360, {0, 1, 2});
    // A smaller preset never saves less for these videos.
    EXPECT_GE(low, hd);
    EXPECT_EQ(v.headerSaveText().toStdString(), save(low));
    EXPECT_EQ(v.footerSaveText().toStdString(), save(low));
    ASSERT_EQ(v.afterTexts().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v.afterTexts()[i].toStdString(),
                  formatEstimatedBytes(videos[i].estimatedBytes(VideoQuality::low360)));
        EXPECT_NE(v.afterTexts()[i], hdAfter[i]);
    }
    // Three videos and the photo: the change of preset left them all selected.
    EXPECT_EQ(state->selection().size(), 4u);

    // Unticking the second row's circle takes exactly that video out.
    auto rows = v.findChildren<BeforeAfterRow*>();
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows[1]->circle(), Qt::LeftButton);
    EXPECT_FALSE(state->selection().contains("V2/L0/001"));
    EXPECT_EQ(state->selection().size(), 3u);
    EXPECT_EQ(v.headerSaveText().toStdString(), save(saved(VideoQuality::low360, {0, 2})));
    // The selection still holds three items, but the photo is not counted, so the footer says two.
    EXPECT_EQ(v.footerCountText().toStdString(), L("photo.selectedCount.slim", 2));
    // The same row object is read after the click, so the view must update its rows in place and
    // not build new ones.
    EXPECT_FALSE(rows[1]->selected());
    // Ticking it again gives the selection back as it was.
    QTest::mouseClick(rows[1]->circle(), Qt::LeftButton);
    EXPECT_EQ(state->selection().size(), 4u);
    EXPECT_EQ(v.headerSaveText().toStdString(), save(low));
}

TEST_F(VideoSlimScreen, NothingSelectedDisablesTheButtonAndBackLeadsToTheResults) {
    auto& v = show({{.kind = PhotoFindingKind::slimmableVideo,
                     .videos = {video("V1", 900'000'000)},
                     .action = PhotoAction::compressVideo(VideoQuality::hd720)}});
    // Setting the flow directly, without open(), selects nothing.
    state->setFlow(PhotoFlow::videoSlim);
    EXPECT_TRUE(state->selection().empty());
    EXPECT_FALSE(v.continueEnabled());
    EXPECT_EQ(v.headerSaveText().toStdString(), save(0));
    EXPECT_EQ(v.footerSaveText().toStdString(), save(0));
    // Called past the disabled button, the step itself must also refuse an empty selection.
    v.pressContinue();
    EXPECT_EQ(state->flow(), PhotoFlow::videoSlim);
    v.toggleRow("V1");
    EXPECT_TRUE(v.continueEnabled());
    v.pressContinue();
    EXPECT_EQ(state->flow(), PhotoFlow::confirm);
    v.pressBack();
    EXPECT_EQ(state->flow(), PhotoFlow::results);
}

TEST_F(VideoSlimScreen, WithoutLargeVideosOnlyTheEmptyTextShows) {
    auto& v = show({{.kind = PhotoFindingKind::blurry, .items = {photo("b")}}});
    EXPECT_FALSE(v.hasCategory());
    EXPECT_EQ(v.findChild<SegmentedControl*>(), nullptr);
    EXPECT_TRUE(v.findChildren<BeforeAfterRow*>().isEmpty());
    EXPECT_FALSE(v.continueEnabled());
}

}  // namespace VideoSlimViewTest
}  // namespace tessary
