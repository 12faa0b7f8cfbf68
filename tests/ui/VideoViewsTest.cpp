/*
 * Tests the video widgets one at a time, from the progress screen to the players and previews.
 * Playback runs on a fake player whose duration, status and frame the tests set and whose rate and
 * seeks they read back, so no media file is needed. The player is either owned by the test or made
 * by a factory passed to the widget or its model. Input goes in as mouse and key events or direct
 * calls, and the effect is read from the widget or the player. Where a result comes later, the
 * event loop is run until it is there.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <filesystem>

#include "UiTestSupport.h"
#include "core/i18n/FormatPercent.h"
#include "core/i18n/Localization.h"
#include "support/FakeMediaPlayer.h"
#include "ui/components/ElidedLabel.h"
#include "ui/theme/Theme.h"
#include "ui/video/FolderVideoPlayer.h"
#include "ui/video/VideoComparePlayer.h"
#include "ui/video/VideoContentPreview.h"
#include "ui/video/VideoOperationProgressView.h"
#include "ui/video/VideoOriginalsReview.h"
#include "ui/video/VideoPlaybackControls.h"
#include "ui/video/VideoPlayerSurface.h"
#include "ui/video/VideoPreviewPlayer.h"

namespace tessary {
namespace VideoViewsTest {

using test::FakeMediaPlayer;
using State = VideoOperationProgressView::StepState;

// Builds the input for a progress screen. An active step equal to the number of steps means that
// all are done, and a missing fraction means that the progress is unknown. The stop callback keeps
// the pointer, so the counter must outlive the view; with null, a stop is not counted.
VideoOperationProgress progress(int steps, int active, std::optional<double> fraction, int* stops = nullptr) {
    VideoOperationProgress p;
    for (int i = 0; i < steps; ++i) p.steps.push_back(QStringLiteral("Step %1").arg(i + 1));
    p.activeStep = active;
    p.title = "Cropping";
    p.symbol = "crop";
    p.metric = "3 of 12";
    p.fraction = fraction;
    p.currentLabel = "Now";
    p.currentName = "clip.mov";
    p.currentHelp = "/home/me/Movies/clip.mov";
    p.footerSymbol = "info.circle";
    p.stopTitle = "Stop";
    p.onStop = [stops] {
        if (stops) ++*stops;
    };
    return p;
}

// Finds parts by their Qt object name, at any depth. The names used below are therefore part of
// what the view has to keep.
std::vector<QWidget*> named(QWidget& root, const char* name) {
    std::vector<QWidget*> out;
    for (auto* w : root.findChildren<QWidget*>(QString::fromLatin1(name))) out.push_back(w);
    return out;
}

TEST(VideoOperationProgressView, StepsAtTheEdgesOfTheActiveStep) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(VideoOperationProgressView::stepState(i, 0), i == 0 ? State::active : State::pending);
    // Index 4 is one past the last of four steps, so no step is active and all are done.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(VideoOperationProgressView::stepState(i, 4), State::done);
    EXPECT_EQ(VideoOperationProgressView::stepState(1, 2), State::done);
    // The connector before the active step is reached, the one after it not.
    EXPECT_TRUE(VideoOperationProgressView::connectorReached(2, 2));
    // A connector has the number of the step it leads to and is reached when that number is not
    // above the active step: with step 2 active, connector 2 is reached and connector 3 is not.
    EXPECT_FALSE(VideoOperationProgressView::connectorReached(3, 2));
    EXPECT_TRUE(VideoOperationProgressView::connectorReached(3, 4));

    test::uiApplication();
    VideoOperationProgressView none(progress(4, 0, std::nullopt));
    const auto steps = named(none, "step");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0]->accessibleDescription(), test::text("photo.scan.state.active"));
    EXPECT_EQ(steps[3]->accessibleDescription(), test::text("photo.scan.state.pending"));
    for (auto* c : named(none, "stepConnector")) EXPECT_FALSE(c->property("reached").toBool());
    VideoOperationProgressView all(progress(4, 4, std::nullopt));
    for (auto* s : named(all, "step")) EXPECT_EQ(s->accessibleDescription(), test::text("photo.scan.state.done"));
    for (auto* c : named(all, "stepConnector")) EXPECT_TRUE(c->property("reached").toBool());
    // A single step has nothing to be joined to.
    VideoOperationProgressView single(progress(1, 0, std::nullopt));
    EXPECT_TRUE(named(single, "stepConnector").empty());
    EXPECT_FALSE(named(none, "indeterminateBar").empty());
}

// The bar and the text treat the same fraction differently: 1.3 fills the bar to 1.0 but is read
// as 130%.
TEST(VideoOperationProgressView, APercentageBeyondTheRangeIsReadAsItIsAndTheBarStaysInside) {
    test::uiApplication();
    EXPECT_EQ(VideoOperationProgressView::barValue(1.3), 1.0);
    EXPECT_EQ(VideoOperationProgressView::barValue(-0.2), 0.0);
    // NaN compares false with both bounds, so a plain clamp would let it through; it has to become
    // zero.
    EXPECT_EQ(VideoOperationProgressView::barValue(std::nan("")), 0.0);
    EXPECT_EQ(formatPercent(1.3, "en"), "130%");
    EXPECT_EQ(formatPercent(-0.2, "en"), "-20%");
    // German puts a no-break space before the sign.
    EXPECT_EQ(formatPercent(0.42, "de"), "42\u00A0%");
    EXPECT_EQ(formatPercent(std::nan(""), "en"), "0%");
    VideoOperationProgressView over(progress(3, 1, 1.3));
    auto* percent = over.findChild<QLabel*>("percent");
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->text(), "130%");
    EXPECT_TRUE(named(over, "indeterminateBar").empty());
}

TEST(VideoOperationProgressView, ADisabledStopIgnoresClickAndEscape) {
    test::uiApplication();
    int stops = 0;
    auto p = progress(3, 1, 0.5, &stops);
    VideoOperationProgressView view(p);
    view.resize(800, 700);
    view.show();
    view.activateWindow();
    // Qt matches a window's shortcuts only while that window is active, so the test waits for this
    // before it sends Escape.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::mouseClick(view.stopButton(), Qt::LeftButton);
    QTest::keyClick(&view, Qt::Key_Escape);
    // One stop came from the click and one from Escape.
    EXPECT_EQ(stops, 2);
    p.stopDisabled = true;
    // The callback in the progress is unchanged, so only the disabled flag can keep the count at
    // two.
    view.setProgress(p);
    QTest::mouseClick(view.stopButton(), Qt::LeftButton);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(stops, 2);
    auto* name = view.findChild<ElidedLabel*>("currentName");
    ASSERT_NE(name, nullptr);
    // The label has the short name, while its tooltip gives the full path from the help text.
    EXPECT_EQ(name->toolTip(), "/home/me/Movies/clip.mov");
}

TEST(VideoOriginalsReview, TheDecisionBarCountsAndOffersDeleteOnlyWithAChoice) {
    test::uiApplication();
    for (const int count : {0, 1, 3}) {
        VideoOriginalsDecisionBar bar(count);
        EXPECT_EQ(bar.countText(), QString::fromStdString(L("video.original.deleteCount", std::to_string(count))));
        EXPECT_TRUE(bar.countText().contains(QString::number(count)));
        EXPECT_TRUE(bar.keepAllButton()->isEnabled());
        EXPECT_EQ(bar.deleteButton()->isEnabled(), count != 0);
        int keeps = 0;
        int deletes = 0;
        QObject::connect(&bar, &VideoOriginalsDecisionBar::keepAllRequested, [&] { ++keeps; });
        QObject::connect(&bar, &VideoOriginalsDecisionBar::deleteRequested, [&] { ++deletes; });
        bar.show();
        QTest::mouseClick(bar.keepAllButton(), Qt::LeftButton);
        // Qt gives no click to a disabled button, so with a count of zero the delete signal must
        // not come.
        QTest::mouseClick(bar.deleteButton(), Qt::LeftButton);
        EXPECT_EQ(keeps, 1);
        EXPECT_EQ(deletes, count != 0 ? 1 : 0);
    }
}

// All three get the same key, but only the trashed outcome shows it; the kept and failed ones have
// fixed texts of their own.
TEST(VideoOriginalsReview, OnlyAFailedOriginalIsAmberAndTrashedTakesTheToolsKey) {
    test::uiApplication();
    VideoOriginalOutcomeText kept(VideoOriginalOutcome::kept, "video.crop.sourceChanged");
    VideoOriginalOutcomeText trashed(VideoOriginalOutcome::trashed, "video.crop.sourceChanged");
    VideoOriginalOutcomeText failed(VideoOriginalOutcome::failed, "video.crop.sourceChanged");
    EXPECT_EQ(kept.text(), test::text("video.original.kept"));
    EXPECT_EQ(trashed.text(), test::text("video.crop.sourceChanged"));
    EXPECT_EQ(failed.text(), test::text("video.original.notDeleted"));
    EXPECT_EQ(kept.color(), Theme::muted());
    EXPECT_EQ(trashed.color(), Theme::muted());
    EXPECT_EQ(failed.color(), Theme::amberDark());
    // Equality looks at the second path alone: a different first path still compares equal, a
    // different second path does not.
    EXPECT_EQ((VideoComparison{"/a.mov", "/b.mov"}), (VideoComparison{"/c.mov", "/b.mov"}));
    EXPECT_FALSE((VideoComparison{"/a.mov", "/b.mov"}) == (VideoComparison{"/a.mov", "/c.mov"}));
}

// Over the dark player the button's symbol is white: a hover must tint the
// button, never cover it in the near white panel that hid the symbol.
TEST(VideoPlaybackControls, TheButtonKeepsItsSymbolVisibleUnderTheMouse) {
    test::uiApplication();
    FakeMediaPlayer player(10.0);
    VideoPlaybackControls controls(&player, 10);
    controls.setDark(true);
    controls.resize(400, 30);
    controls.show();
    QAbstractButton* toggle = controls.toggleButton();
    // Sets the hover state by hand, so that the button paints as under the mouse without a real
    // pointer over it.
    toggle->setAttribute(Qt::WA_UnderMouse, true);
    QImage shot(toggle->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::black);
    // The window background is left out of the drawing flags, so the black fill stays behind
    // whatever the button paints itself.
    toggle->render(&shot, {}, {}, QWidget::DrawChildren);
    int white = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) > 200) ++white;
    // The symbol is white on a dark tint: a part of the button, not all of it.
    EXPECT_GT(white, 0);
    // A light panel behind the symbol would turn most of the pixels white and go over this half.
    EXPECT_LT(white, shot.width() * shot.height() / 2) << white;
    // A point near the left edge, halfway down, lies beside the symbol and must stay dark.
    EXPECT_LT(qGray(shot.pixel(2, shot.height() / 2)), 100);
}

TEST(VideoPlaybackControls, ADragOnTheSliderSeeksOnceOnRelease) {
    test::uiApplication();
    FakeMediaPlayer player(10.0);
    VideoPlaybackControls controls(&player, 10);
    controls.resize(400, 30);
    controls.show();
    QSlider* slider = controls.slider();
    ASSERT_TRUE(slider->isEnabled());
    // Time zero puts the knob at the left end, so a press four pixels in takes hold of it.
    const QPoint knob = slider->rect().topLeft() + QPoint(4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, knob);
    for (int x = 40; x <= 300; x += 20) {
        // A move changes no button but must say that the left one is still held, or the slider
        // would not take it as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, knob.y()), slider->mapToGlobal(QPointF(x, knob.y())),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    // During the drag only the time shown moves on; the player is left alone until the release.
    EXPECT_TRUE(player.seeks.empty());
    // The exact time depends on the slider's width in the layout, so only a loose lower bound is
    // checked.
    EXPECT_GT(controls.state().currentTime(), 3.0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(300, knob.y()));
    ASSERT_EQ(player.seeks.size(), 1u);
    // The one seek goes to the very time that the controls show.
    EXPECT_DOUBLE_EQ(player.seeks.front(), controls.state().currentTime());
    // The button plays and its text follows.
    QTest::mouseClick(controls.toggleButton(), Qt::LeftButton);
    EXPECT_EQ(player.rate(), 1.0);
    EXPECT_EQ(controls.toggleButton()->toolTip(), test::text("video.crop.pause"));
}

TEST(VideoPreviewPlayer, LearnsTheDurationAndPausesWhenItLeaves) {
    test::uiApplication();
    FakeMediaPlayer player(12.0);
    // Set before the preview is built: the fake knows its 12 seconds already, but the preview must
    // report zero until the status is ready.
    player.setStatus(MediaPlayer::Status::loading);
    VideoPreviewPlayer preview(&player);
    EXPECT_EQ(preview.duration(), 0.0);
    preview.resize(480, 320);
    preview.show();
    // Showing the preview does not start playback.
    EXPECT_EQ(player.rate(), 0.0);
    player.setStatus(MediaPlayer::Status::ready);
    EXPECT_EQ(preview.duration(), 12.0);
    EXPECT_EQ(preview.controls()->timeText(), "0:00 / 0:12");
    player.play();
    preview.hide();
    EXPECT_EQ(player.rate(), 0.0);
}

TEST(VideoPlayerSurface, PaintsThePictureLetterboxedOnBlackAndTheSamePlayerIsKept) {
    test::uiApplication();
    FakeMediaPlayer player(10.0);
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The frame is there before the surface is, so the surface must pick up a picture it got no
    // notice of.
    player.setFrame(picture);
    VideoPlayerSurface surface(&player);
    surface.resize(200, 200);
    surface.show();
    // The picture fits the width at its own size, 200 by 100. The 100 rows left over are split
    // evenly, which puts its top at 50.
    EXPECT_EQ(surface.pictureRect(), QRect(0, 50, 200, 100));
    const QImage shot = surface.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(100, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(100, 100)), QColor(Qt::red));
    // Setting the player it already has must not detach the surface: the failed status sent next
    // still has to replace the red picture.
    surface.setPlayer(&player);
    player.setStatus(MediaPlayer::Status::failed);
    const QImage failed = surface.grab().toImage();
    EXPECT_NE(QColor(failed.pixel(100, 100)), QColor(Qt::red));
}

TEST(FolderVideoPlayer, PlaysWhenShownPausesForCropAndOnClose) {
    test::uiApplication();
    // The sheet owns the player; this pointer only watches it and may be used while the sheet
    // keeps that player.
    FakeMediaPlayer* made = nullptr;
    FolderVideoPlayer sheet("/videos/a rather long name of a holiday video that will not fit the header.mov",
                            [&](const std::filesystem::path&) -> std::unique_ptr<MediaPlayer> {
                                auto p = std::make_unique<FakeMediaPlayer>(5.0);
                                made = p.get();
                                return p;
                            });
    // Crop before the player exists pauses nothing and still opens.
    sheet.cropButton()->click();
    ASSERT_NE(sheet.cropSheet(), nullptr);
    sheet.cropSheet()->close();
    sheet.resize(FolderVideoPlayer::kMinimumSize);
    sheet.show();
    // The player is made and started only after the sheet is shown, from the event loop, so both
    // are waited for.
    ASSERT_TRUE(test::processEventsUntil([&] { return made != nullptr && made->rate() == 1.0; }));
    EXPECT_TRUE(sheet.closeButton()->isVisible());
    // At the smallest size the long file name must give way and not push the close button out of
    // the sheet.
    EXPECT_LE(sheet.closeButton()->geometry().right(), sheet.width());
    sheet.cropButton()->click();
    EXPECT_EQ(made->rate(), 0.0);
    sheet.cropSheet()->close();
    // Started again by hand, so that the zero rate below is the work of the close button and not
    // left over from the crop.
    made->play();
    sheet.closeButton()->click();
    EXPECT_EQ(made->rate(), 0.0);
}

TEST(VideoComparePlayer, ShowsBothDetailsAndLeavingPausesBothPlayers) {
    test::uiApplication();
    VideoCompareModel::Engines engines;
    // Each side gets a player of its own, so their rates can differ until the left one has
    // followed.
    engines.makePlayer = [](const std::filesystem::path&) -> std::unique_ptr<MediaPlayer> {
        return std::make_unique<FakeMediaPlayer>(6.0);
    };
    // The detail is made from the file name, which shows that each side gets the text of its own
    // file.
    engines.detail = [](const std::filesystem::path& file) { return file.stem().string() + " detail"; };
    VideoComparePlayer view(std::make_unique<VideoCompareModel>("/v/left.mov", "/v/right.mov", engines), "Original",
                            "Cropped");
    view.resize(800, 400);
    view.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return view.rightDetailText() == "right detail"; }));
    EXPECT_EQ(view.leftDetailText(), "left detail");
    EXPECT_EQ(view.controls()->state().duration(), 6.0);
    EXPECT_TRUE(view.model().left().isMuted());
    // The strip drives the right player; the left one follows it.
    QTest::mouseClick(view.controls()->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(view.model().right().rate(), 1.0);
    // The left player does not start with the click but a little later, through the event loop.
    ASSERT_TRUE(test::processEventsUntil([&] { return view.model().left().rate() == 1.0; }));
    // With following stopped, the left player cannot have taken its zero rate from the right one;
    // hiding the view must pause both itself.
    view.model().stopFollowing();
    view.hide();
    EXPECT_EQ(view.model().left().rate(), 0.0);
    EXPECT_EQ(view.model().right().rate(), 0.0);
}

TEST(VideoContentPreview, ASpinnerThenThePlayerOrOneLineAndNeverTheOldVideo) {
    test::uiApplication();
    VideoContentLoader::Engines engines;
    engines.videoFile = [](const std::string& id) -> std::optional<std::filesystem::path> {
        if (id == "GONE") return std::nullopt;
        return "/library/" + id + ".mov";
    };
    // Records each file a player is made for. It is declared before the loader because the factory
    // holds a reference to it.
    std::vector<std::filesystem::path> opened;
    engines.makePlayer = [&](const std::filesystem::path& file) -> std::unique_ptr<MediaPlayer> {
        opened.push_back(file);
        return std::make_unique<FakeMediaPlayer>(4.0);
    };
    VideoContentLoader loader(engines);
    VideoContentPreview preview(loader, "A");
    preview.resize(480, 320);
    preview.show();
    // The spinner is there at once, before the event loop has had a chance to load anything.
    EXPECT_TRUE(preview.showsSpinner());
    ASSERT_TRUE(test::processEventsUntil([&] { return preview.previewPlayer() != nullptr; }));
    // The preview shows the loader's player and makes none of its own.
    EXPECT_EQ(preview.previewPlayer()->player(), loader.player());
    EXPECT_EQ(loader.player()->rate(), 0.0);
    preview.setAssetID("GONE");
    // The change of asset must bring back the spinner straight away, so the first video is not
    // left standing under the new identifier.
    EXPECT_TRUE(preview.showsSpinner());
    ASSERT_TRUE(test::processEventsUntil([&] { return preview.showsFailure(); }));
    EXPECT_EQ(preview.previewPlayer(), nullptr);
    // Only the first asset led to a player; the one without a file never reached the factory.
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/library/A.mov"});
}

}  // namespace VideoViewsTest
}  // namespace tessary
