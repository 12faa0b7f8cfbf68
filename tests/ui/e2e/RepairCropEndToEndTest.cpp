/*
 * Drives a repair session and then a crop session over one temporary folder holding two clips,
 * clicking the buttons of the real views in a single window. Both sessions share one thread pool,
 * and their work reaches the test as phase changes, so each click is followed by a wait that
 * processes events until the session reports review or done. After each job the output is decoded
 * with ffmpeg, compared with its source in the compare sheet and kept through the decision bar.
 * The source clips must still exist at every stage.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMainWindow>
#include <QThreadPool>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../UiTestSupport.h"
#include "app/crop/VideoCropBatchSession.h"
#include "app/repair/VideoRepairSession.h"
#include "app/video/VideoCompareModel.h"
#include "core/support/Environment.h"
#include "platform/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"
#include "ui/crop/VideoCropBatchView.h"
#include "ui/repair/VideoRepairView.h"
#include "ui/video/VideoComparePlayer.h"
#include "ui/video/VideoOriginalsReview.h"
#include "ui/video/VideoPlayerSurface.h"
#include "ui/video/VideoToolPanels.h"

namespace tessary {
namespace RepairCropEndToEndTest {

namespace fs = std::filesystem;
// Limit for each single wait, not for the whole test.
constexpr auto kBound = std::chrono::seconds(180);

// ffmpeg decodes the whole file and reports no error.
void playsCleanly(const fs::path& file) {
    // With "-v error" ffmpeg prints nothing but errors, and "-f null -" decodes without writing a
    // file. The exit code alone is not enough, because ffmpeg can report damaged frames and still
    // exit with 0, so the error output must be empty as well.
    ProcessRunner::Request request;
    request.executable = "ffmpeg";
    request.arguments = {"-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"};
    const auto result = ProcessRunner::run(request);
    ASSERT_TRUE(result) << file;
    EXPECT_TRUE(result->succeeded()) << file << ": " << result->standardError;
    EXPECT_EQ(result->standardError, "") << file;
}

// The compare sheet plays the original on the left and the copy on the
// right, both on screen with a picture.
void comparesSideBySide(VideoCompareSheet* sheet, const fs::path& original, const fs::path& copy) {
    // A failed ASSERT leaves just this helper; the calling test goes on with its next statement.
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return sheet->isVisible(); }, kBound));
    VideoCompareModel& model = sheet->player()->model();
    EXPECT_EQ(model.leftURL(), original);
    EXPECT_EQ(model.rightURL(), copy);
    // A visible sheet may not have decoded anything yet, so wait until both players hold a frame.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return !model.left().frame().isNull() && !model.right().frame().isNull(); }, kBound));
    const auto surfaces = sheet->player()->findChildren<VideoPlayerSurface*>();
    ASSERT_EQ(surfaces.size(), 2);
    // The order of the children found is not relied on: the left surface is recognised by the
    // player it shows, and the other one is then checked against the right player.
    VideoPlayerSurface* left = surfaces[0]->player() == &model.left() ? surfaces[0] : surfaces[1];
    VideoPlayerSurface* right = left == surfaces[0] ? surfaces[1] : surfaces[0];
    EXPECT_EQ(right->player(), &model.right());
    const QPoint leftAt = left->mapTo(sheet, QPoint(0, 0));
    const QPoint rightAt = right->mapTo(sheet, QPoint(0, 0));
    // The left surface must end at or before the start of the right one. With the left at 0 and
    // 400 wide, a right surface at 400 passes (400 < 401) and one at 399 fails (400 < 400).
    EXPECT_LT(leftAt.x() + left->width(), rightAt.x() + 1);
    EXPECT_EQ(leftAt.y(), rightAt.y());
    EXPECT_TRUE(left->isVisible() && right->isVisible());
    sheet->close();
}

TEST(RepairCropEndToEnd, AFolderOfClipsIsRepairedAndCroppedThroughTheScreens) {
    test::uiApplication();
    test::TempDir dir;
    const fs::path folder = dir.mkdir("clips");
    const fs::path damaged = folder / "damaged.mp4";
    const fs::path letterboxed = folder / "letterboxed.mp4";
    // The test works on copies, so the shared test clips stay as they are.
    fs::copy_file(test::testClip("one-damaged-p.mp4"), damaged);
    fs::copy_file(test::testClip("letterbox-720p.mp4"), letterboxed);

    // Declared before both sessions, so it is destroyed after them.
    QThreadPool pool;
    auto repairEngines = VideoRepairSession::defaultEngines(Environment::fromMachine());
    // Replaces the tracking hook with one that does nothing; the crop engines get the same below.
    repairEngines.track = [](AnalyticsEvent, AnalyticsParameters) {};
    VideoRepairSession repair(pool, std::move(repairEngines));
    auto cropEngines = VideoCropBatchSession::defaultEngines();
    cropEngines.track = [](AnalyticsEvent, AnalyticsParameters) {};
    VideoCropBatchSession crop(pool, std::move(cropEngines));
    // The folder dialog answers with the folder of clips.
    VideoToolPanels::install(repair, &crop,
                             [folder](const VideoToolPanels::Request&) { return std::optional<fs::path>(folder); });

    QMainWindow window;
    window.resize(1180, 760);
    auto* repairView = new VideoRepairView(
        repair, [] {}, [](const fs::path&) {});
    window.setCentralWidget(repairView);
    window.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return window.isVisible(); }, kBound));

    // Repair: the damaged clip is found, ticked and repaired beside itself.
    repairView->header()->chooseButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return repair.phase() == VideoRepairSession::Phase::review; }, kBound));
    // The intact clip lies in the same folder and must not be ticked.
    ASSERT_EQ(repair.selected(), std::set<fs::path>{damaged});
    ASSERT_NE(repairView->primaryButton(), nullptr);
    repairView->primaryButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return repair.phase() == VideoRepairSession::Phase::done; }, kBound));
    ASSERT_EQ(repair.results().size(), 1U);
    ASSERT_TRUE(repair.results()[0].output) << repair.results()[0].reason().value_or("");
    // The name of the repaired file is left to the session; the test requires just that it lies in
    // the same folder.
    const fs::path repaired = repair.results()[0].output->url;
    EXPECT_EQ(repaired.parent_path(), folder);
    EXPECT_TRUE(fs::exists(repaired));
    EXPECT_TRUE(fs::exists(damaged));
    playsCleanly(repaired);
    repairView->compare(damaged);
    comparesSideBySide(repairView->compareSheet(), damaged, repaired);
    ASSERT_NE(repairView->decisionBar(), nullptr);
    repairView->decisionBar()->keepAllButton()->click();
    EXPECT_TRUE(fs::exists(damaged));

    // Crop: the letterboxed clip is proposed and cropped beside itself.
    auto* cropView = new VideoCropBatchView(
        crop, [] {}, VideoCropBatchView::defaultEditorFactory(), [](const fs::path&) {});
    // The window owns its central widget and deletes the previous one, so repairView must not be
    // used from here on.
    window.setCentralWidget(cropView);
    cropView->header()->chooseButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return crop.phase() == VideoCropBatchSession::Phase::review; }, kBound));
    // The folder still holds damaged.mp4, which must not be proposed for cropping.
    ASSERT_EQ(crop.candidates().size(), 1U);
    EXPECT_EQ(crop.candidates()[0].url, letterboxed);
    ASSERT_TRUE(cropView->primaryButton()->isEnabled());
    cropView->primaryButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return crop.phase() == VideoCropBatchSession::Phase::done; }, kBound));
    ASSERT_EQ(crop.results().size(), 1U);
    ASSERT_TRUE(crop.results()[0].output) << crop.results()[0].reason().value_or("");
    const fs::path cropped = *crop.results()[0].output;
    EXPECT_EQ(cropped, folder / "letterboxed-cropped.mp4");
    EXPECT_TRUE(fs::exists(letterboxed));
    playsCleanly(cropped);
    cropView->compare(letterboxed);
    comparesSideBySide(cropView->compareSheet(), letterboxed, cropped);
    ASSERT_NE(cropView->decisionBar(), nullptr);
    cropView->decisionBar()->keepAllButton()->click();
    EXPECT_TRUE(fs::exists(letterboxed));

    // Waits for running tasks while the sessions and views still exist, since these are destroyed
    // before the pool.
    window.close();
    pool.waitForDone();
}

}  // namespace RepairCropEndToEndTest
}  // namespace tessary
