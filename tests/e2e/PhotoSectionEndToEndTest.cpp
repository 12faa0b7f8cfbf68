// The Photos section as the program wires it (session, shell states, main
// window), shown in a real X server and scanning a generated library folder
// with the real engines: the landing page, the scan with its progress, and
// the results, or the empty screen when the library holds nothing to clean.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PhotoFixtures.h"
#include "app/AppSession.h"
#include "app/QtTestSupport.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "app/shell/CleanupHistoryState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/support/Environment.h"
#include "core/support/Settings.h"
#include "platform/ProcessRunner.h"
#include "platform/image/ImageCodec.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"
#include "ui/components/PrimaryButton.h"
#include "ui/photos/PhotoAccessView.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/photos/PhotoEmptyView.h"
#include "ui/photos/PhotoResultsView.h"
#include "ui/photos/PhotoScanProgressView.h"
#include "ui/photos/PhotoThumb.h"
#include "ui/photos/VideoSlimView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/NavRow.h"
#include "ui/shell/ShellStates.h"
#include "ui/shell/SidebarView.h"

namespace tessary {
namespace PhotoSectionEndToEndTest {

namespace fs = std::filesystem;
using Screen = PhotoCleanupView::Screen;
using namespace std::chrono_literals;

void writeJpeg(const fs::path& file, const Image& image, const std::string& when) {
    fs::create_directories(file.parent_path());
    const auto bytes = ImageCodec::encodeJpeg(image, 90, {test::exifBlock(1, when, 48.85, 2.35), {}});
    ASSERT_TRUE(bytes.has_value());
    std::ofstream(file, std::ios::binary) << *bytes;
}

// A second of 1080p noise at ten pictures a second, losslessly coded: about
// 25 MB at a data rate far above the largest preset's, so that slimming
// it saves more than the 20 MiB the large-video finder asks for.
void writeLargeVideo(const fs::path& file, const std::string& source) {
    const char* ffmpeg = std::getenv("FFMPEG");
    ProcessRunner::Request request;
    request.executable = ffmpeg != nullptr && *ffmpeg != '\0' ? ffmpeg : "ffmpeg";
    request.arguments = {
        "-nostdin",  "-hide_banner", "-v",
        "error",     "-y",           "-f",
        "lavfi",     "-i",           source + "=size=1920x1080:rate=10:duration=1,noise=alls=40:allf=t+u",
        "-c:v",      "libx264",      "-preset",
        "ultrafast", "-qp",          "0",
        "-pix_fmt",  "yuv420p",      file.string()};
    request.timeout = 120s;
    const auto result = ProcessRunner::run(request);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->succeeded()) << result->standardError;
}

// The program's wiring, as its entry point makes it, with the library folder
// chosen in the settings and the rest of the machine's own (a home of the
// test process's own).
struct Program {
    explicit Program(const fs::path& library) {
        test::uiApplication();
        settings = std::make_shared<MemorySettings>();
        settings->setValue("photo.libraryFolder", library.string());
        AppSession::Options options;
        options.environment = Environment::fromMachine();
        options.isolated = true;
        options.settings = settings;
        session = std::make_unique<AppSession>(DeepSessionStore(tmp / "report/deep-report.json"), options);
        history = std::make_unique<CleanupHistoryState>(session->context().cleanupHistoryFile());
        shell = std::make_unique<ShellStates>(*session, *history, session->context().settings());
        shell->setUninstall(&session->uninstall());
        shell->setPhotos(&session->photos(), &session->folder());
        localization = std::make_unique<LocalizationManager>(std::make_shared<MemorySettings>(),
                                                             [] { return std::vector<std::string>{"en"}; });
        window = std::make_unique<MainWindow>(*shell, *localization);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~Program() {
        window.reset();
        session->prepareForQuit(30s);
    }

    // Opens the Photos section from the sidebar, as a click does.
    PhotoCleanupView* openPhotos() {
        QTest::mouseClick(window->sidebar()->row(NavSection::photos), Qt::LeftButton);
        auto* section = qobject_cast<PhotoCleanupView*>(window->detail());
        // Coming into view, the section asks for the library's access.
        if (section) {
            EXPECT_TRUE(test::processEventsUntil([&] { return section->isVisible(); }));
        }
        QCoreApplication::processEvents();
        return section;
    }

    PhotoCleanupState& photos() { return session->photos(); }

    // The window as the X server shows it holds more than one colour.
    bool windowIsDrawn() const {
        const QImage shot = window->grab().toImage();
        if (shot.isNull()) return false;
        std::set<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
        return colours.size() > 8;
    }

    test::TempDir tmp;
    std::shared_ptr<MemorySettings> settings;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<CleanupHistoryState> history;
    std::unique_ptr<ShellStates> shell;
    std::unique_ptr<LocalizationManager> localization;
    std::unique_ptr<MainWindow> window;
};

// The landing's scan button, clicked as the user does.
void clickStartScan(PhotoAccessView& landing) {
    for (auto* button : landing.findChildren<PrimaryButton*>()) {
        if (button->text() == QString::fromStdString(L("common.startScan"))) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no scan button on the landing page";
}

// Opens the section and scans from its landing as the user does, until the
// scan has ended; none when the landing is not shown.
PhotoCleanupView* scanFromLanding(Program& program) {
    PhotoCleanupView* section = program.openPhotos();
    auto* landing = section != nullptr ? qobject_cast<PhotoAccessView*>(section->content()) : nullptr;
    if (landing == nullptr) return nullptr;
    clickStartScan(*landing);
    EXPECT_EQ(section->screen(), Screen::scanning);
    EXPECT_TRUE(test::processEventsUntil([&] { return section->screen() != Screen::scanning; }, 300s));
    return section;
}

std::vector<PhotoFindingKind> kindsOf(const std::vector<PhotoResultsView::Row>& rows) {
    std::vector<PhotoFindingKind> out;
    for (const auto& r : rows) out.push_back(r.kind);
    return out;
}

TEST(PhotoSectionEndToEnd, TheLandingScansTheLibraryWithItsProgressAndShowsTheResults) {
    test::TempDir files;
    const fs::path library = files.mkdir("Pictures");
    // Two copies of one photo, a burst of three shots of one scene two
    // seconds apart, a blurred photo, a screenshot and two large videos;
    // every other photo far apart in time.
    writeJpeg(library / "copy.jpg", test::makeScene(201), "2024:03:01 08:00:00");
    fs::copy_file(library / "copy.jpg", library / "copy 2.jpg");
    const Image burst = test::makeScene(202);
    writeJpeg(library / "burst/shot1.jpg", burst, "2024:03:02 09:00:00");
    writeJpeg(library / "burst/shot2.jpg", test::shifted(burst, 0.02, 0.01), "2024:03:02 09:00:02");
    writeJpeg(library / "burst/shot3.jpg", test::brightened(burst, 1.1), "2024:03:02 09:00:04");
    writeJpeg(library / "blurred.jpg", test::blurred(test::makeScene(203), 3), "2024:03:03 10:00:00");
    writeJpeg(library / "Screenshot 2024-03-04.jpg", test::makeScene(204), "2024:03:04 10:00:00");
    writeLargeVideo(library / "holiday.mp4", "testsrc2");
    writeLargeVideo(library / "concert.mp4", "smptebars");

    Program program(library);
    PhotoCleanupView* section = program.openPhotos();
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->screen(), Screen::access);
    auto* landing = qobject_cast<PhotoAccessView*>(section->content());
    ASSERT_NE(landing, nullptr);
    // The folder is readable: access is there, no scan was made yet.
    ASSERT_EQ(program.photos().libraryFolder(), library);
    ASSERT_TRUE(program.photos().authorized());
    EXPECT_EQ(landing->shown(PhotoAccessView::Row::photos)->titleKey, "common.startScan");
    EXPECT_EQ(landing->shown(PhotoAccessView::Row::photos)->status, L("home.card.scanPrompt"));
    EXPECT_FALSE(landing->trustNoteShown());
    EXPECT_TRUE(program.windowIsDrawn());

    // Every screen the section went through and every stage text the scan
    // reported, each seen on the progress screen when it came.
    std::vector<Screen> screens;
    std::vector<std::string> progress;
    bool progressShownOnItsScreen = true;
    QObject::connect(&program.photos(), &PhotoCleanupState::flowChanged, section, [&] {
        if (screens.empty() || screens.back() != section->screen()) screens.push_back(section->screen());
    });
    QObject::connect(&program.photos(), &PhotoCleanupState::progressDetailChanged, section, [&] {
        const std::string& text = program.photos().progressDetail();
        if (text.empty()) return;
        progress.push_back(text);
        if (section->screen() != Screen::scanning) progressShownOnItsScreen = false;
    });
    clickStartScan(*landing);
    ASSERT_EQ(section->screen(), Screen::scanning);
    auto* scanning = qobject_cast<PhotoScanProgressView*>(section->content());
    ASSERT_NE(scanning, nullptr);
    EXPECT_EQ(scanning->shownStages().size(), 6u);

    ASSERT_TRUE(test::processEventsUntil([&] { return section->screen() != Screen::scanning; }, 300s));
    ASSERT_EQ(section->screen(), Screen::results);
    EXPECT_EQ(screens, (std::vector<Screen>{Screen::scanning, Screen::results}));
    EXPECT_TRUE(progressShownOnItsScreen);
    for (const char* key : {"photo.scan.screenshots", "photo.scan.duplicates", "photo.scan.similar",
                            "photo.scan.blurry", "photo.scan.videos"}) {
        EXPECT_NE(std::ranges::find(progress, L(key)), progress.end()) << key;
    }

    auto* results = qobject_cast<PhotoResultsView*>(section->content());
    ASSERT_NE(results, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(kindsOf(results->photoRows()),
              (std::vector<PhotoFindingKind>{PhotoFindingKind::exactDuplicate, PhotoFindingKind::similar,
                                             PhotoFindingKind::screenshot, PhotoFindingKind::blurry}));
    EXPECT_EQ(kindsOf(results->videoRows()), std::vector<PhotoFindingKind>{PhotoFindingKind::slimmableVideo});
    ASSERT_EQ(results->photoRows().size(), 4u);
    EXPECT_EQ(results->photoRows()[0].countText.toStdString(), LP("photo.unit.group", 1));
    EXPECT_EQ(results->photoRows()[1].countText.toStdString(), LP("photo.unit.group", 1));
    ASSERT_EQ(results->videoRows().size(), 1u);
    EXPECT_EQ(results->videoRows()[0].countText.toStdString(), LP("photo.unit.videos", 2));
    const auto& photo = program.photos();
    // The large videos' savings are predictions: the figures holding them say so.
    EXPECT_EQ(results->totalText().toStdString(), formatEstimatedBytes(photo.totalReclaimable()));
    ASSERT_TRUE(results->barText().has_value());
    EXPECT_EQ(results->barText()->toStdString(),
              L("photo.results.group.save", formatEstimatedBytes(photo.defaultReclaimable())));
    // What was found is remembered for the landing page.
    EXPECT_GT(photo.lastReclaimableBytes(), 50'000'000);
    EXPECT_TRUE(program.windowIsDrawn());

    // The large videos open the slimming list, every video chosen, each
    // with a picture of its own.
    const auto rows = results->findChildren<PhotoCategoryRow*>();
    ASSERT_EQ(rows.size(), 5);
    QTest::mouseClick(rows.back(), Qt::LeftButton);
    ASSERT_EQ(section->screen(), Screen::videoSlim);
    auto* slim = qobject_cast<VideoSlimView*>(section->content());
    ASSERT_NE(slim, nullptr);
    EXPECT_EQ(slim->footerCountText().toStdString(), L("photo.selectedCount.slim", 2));
    const auto thumbs = slim->findChildren<PhotoThumb*>();
    ASSERT_EQ(thumbs.size(), 2);
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return std::ranges::all_of(thumbs, [](PhotoThumb* t) { return t->shownImage() != nullptr; }); }));
    EXPECT_TRUE(program.windowIsDrawn());
}

TEST(PhotoSectionEndToEnd, ALibraryWithNothingToCleanEndsOnTheEmptyScreen) {
    test::TempDir files;
    const fs::path library = files.mkdir("Pictures");
    writeJpeg(library / "harbour.jpg", test::makeScene(301), "2024:04:01 08:00:00");
    writeJpeg(library / "market.jpg", test::makeScene(302), "2024:04:09 12:00:00");

    Program program(library);
    PhotoCleanupView* section = scanFromLanding(program);
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->screen(), Screen::empty);
    auto* empty = qobject_cast<PhotoEmptyView*>(section->content());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(program.photos().categories().empty());
    EXPECT_TRUE(program.windowIsDrawn());

    // Back on the landing page, the last scan is remembered as finding nothing.
    empty->pressBack();
    ASSERT_EQ(section->screen(), Screen::access);
    auto* landing = qobject_cast<PhotoAccessView*>(section->content());
    ASSERT_NE(landing, nullptr);
    EXPECT_EQ(landing->shown(PhotoAccessView::Row::photos)->status, L("home.scan.noItems"));
}

// The library's files as the Photos findings list them, by their paths in
// the library folder.
std::set<std::string> listedPaths(const std::vector<PhotoCategoryResult>& categories) {
    std::set<std::string> paths;
    for (const auto& c : categories) {
        for (const auto& cluster : c.clusters)
            for (const auto& m : cluster.members) paths.insert(m.relativePath);
        for (const auto& item : c.items) paths.insert(item.relativePath);
        for (const auto& video : c.videos) paths.insert(video.relativePath);
    }
    return paths;
}

// Runs the folder cleanup on `folder` with what its scan offers, as its run
// button does, and waits for its done screen and the work it sets off.
void cleanFolder(AppSession& session, const fs::path& folder) {
    FolderCleanState& state = session.folder();
    state.pick(folder.string());
    ASSERT_TRUE(test::processEventsUntil([&] { return state.flow() == FolderCleanFlow::results; }, 240s))
        << int(state.flow());
    ASSERT_FALSE(state.requiresReview());
    state.execute();
    ASSERT_TRUE(test::processEventsUntil([&] { return state.flow() == FolderCleanFlow::done; }, 240s))
        << int(state.flow());
    session.context().workPool().waitForDone();
    QCoreApplication::processEvents();
}

// The Photos library is a folder the folder cleanup may work in: the files it
// trashed there leave the Photos results, the stored figure and the home's
// Photos figure; a cleanup in a folder beside the library changes nothing.
TEST(PhotoSectionEndToEnd, AFolderCleanupInTheLibraryLeavesThePhotosFiguresAndResultsAsTheLibraryIsNow) {
    test::TempDir files;
    const fs::path library = files.mkdir("Pictures");
    writeJpeg(library / "Trip/copy.jpg", test::makeScene(401), "2024:05:01 08:00:00");
    fs::copy_file(library / "Trip/copy.jpg", library / "Trip/copy 2.jpg");
    writeJpeg(library / "Screenshot 2024-05-04.jpg", test::makeScene(402), "2024:05:04 10:00:00");
    // Beside the library, under a name it begins with.
    const fs::path beside = files.mkdir("Pictures-old");
    writeJpeg(beside / "old.jpg", test::makeScene(403), "2020:01:01 08:00:00");
    fs::copy_file(beside / "old.jpg", beside / "old 2.jpg");

    Program program(library);
    PhotoCleanupView* section = scanFromLanding(program);
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->screen(), Screen::results);
    PhotoCleanupState& photos = program.photos();
    const auto kinds = [&] {
        std::vector<PhotoFindingKind> out;
        for (const auto& c : photos.categories()) out.push_back(c.kind);
        return out;
    };
    ASSERT_EQ(kinds(), (std::vector<PhotoFindingKind>{PhotoFindingKind::exactDuplicate, PhotoFindingKind::screenshot}));
    const std::int64_t scanned = photos.lastReclaimableBytes();
    ASSERT_GT(scanned, 0);
    const std::set<std::string> listed = listedPaths(photos.categories());
    ASSERT_TRUE(listed.contains("Trip/copy 2.jpg"));

    cleanFolder(*program.session, beside);
    ASSERT_EQ(std::ranges::count_if(fs::directory_iterator(beside), [](const auto&) { return true; }), 1);
    EXPECT_EQ(photos.lastReclaimableBytes(), scanned);
    EXPECT_EQ(listedPaths(photos.categories()), listed);

    cleanFolder(*program.session, library / "Trip");
    ASSERT_NE(fs::exists(library / "Trip/copy.jpg"), fs::exists(library / "Trip/copy 2.jpg"));
    ASSERT_TRUE(test::processEventsUntil([&] { return photos.lastReclaimableBytes() < scanned; }, 30s));
    // The copy left and with it its group: the screenshot is what is left to clean.
    EXPECT_EQ(kinds(), std::vector<PhotoFindingKind>{PhotoFindingKind::screenshot});
    EXPECT_EQ(listedPaths(photos.categories()), std::set<std::string>{"Screenshot 2024-05-04.jpg"});
    EXPECT_EQ(photos.lastReclaimableBytes(), photos.totalReclaimable());
    EXPECT_EQ(program.shell->homeFigures().photoReclaimable, photos.lastReclaimableBytes());

    // Photos again: the results as they are now, then the landing's figure.
    section = program.openPhotos();
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return section->screen() == Screen::results; }));
    auto* results = qobject_cast<PhotoResultsView*>(section->content());
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(kindsOf(results->photoRows()), std::vector<PhotoFindingKind>{PhotoFindingKind::screenshot});
    photos.backToLanding();
    ASSERT_TRUE(test::processEventsUntil([&] { return section->screen() == Screen::access; }));
    auto* landing = qobject_cast<PhotoAccessView*>(section->content());
    ASSERT_NE(landing, nullptr);
    EXPECT_EQ(landing->shown(PhotoAccessView::Row::photos)->status, formatBytes(photos.lastReclaimableBytes()));
}

}  // namespace PhotoSectionEndToEndTest
}  // namespace tessary
