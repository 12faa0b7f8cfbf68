/*
 * Drives the photo and video cleanup screens with fake engines in place of most scanners, access
 * checks and encoders. One fixture builds an isolated context, a photo state and a folder state;
 * make() then puts the router view over them, so a test sets the flow and the engines that decide
 * the first screen before calling it. Some effects are visible at once, while others come through
 * the event loop and are awaited with processEventsUntil(). Engines that must be observed in
 * mid-run block on a promise held by the test. A smaller fixture covers the thumbnail cache, in
 * memory and on disk, and the widget that shows its pictures.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupEngines.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/FormatPercent.h"
#include "core/i18n/Localization.h"
#include "core/i18n/TildePath.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "core/support/Settings.h"
#include "support/TempDir.h"
#include "ui/components/PathLabel.h"
#include "ui/components/SymbolView.h"
#include "ui/folder/FolderCleanView.h"
#include "ui/photos/BeforeAfterIllustration.h"
#include "ui/photos/PhotoAccessView.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/photos/PhotoEmptyView.h"
#include "ui/photos/PhotoScanProgressView.h"
#include "ui/photos/PhotoThumb.h"
#include "ui/photos/VideoDuration.h"
#include "ui/repair/VideoRepairView.h"
#include "ui/shell/PlaceholderPage.h"
#include "ui/theme/Formatters.h"

namespace tessary {
namespace PhotoScreensTest {

using test::processEventsUntil;
using Screen = PhotoCleanupView::Screen;

TEST(PhotoRouter, ToolsThenFolderThenTheFlowStep) {
    struct Case {
        PhotoFlow flow;
        bool folder, crop, repair;
        Screen expected;
    };
    // The first rows set several flags at once to pin the precedence. With crop, repair and folder
    // all true the crop tool wins, without crop the repair tool wins over the folder, and the
    // folder wins over the flow step, even done. The rows with all flags false map each flow to
    // the screen of the same name.
    const Case cases[] = {
        {PhotoFlow::cleaning, true, true, true, Screen::videoCrop},
        {PhotoFlow::results, false, true, false, Screen::videoCrop},
        {PhotoFlow::cleaning, true, false, true, Screen::videoRepair},
        {PhotoFlow::access, false, false, true, Screen::videoRepair},
        {PhotoFlow::cleaning, true, false, false, Screen::folder},
        {PhotoFlow::done, true, false, false, Screen::folder},
        {PhotoFlow::access, false, false, false, Screen::access},
        {PhotoFlow::videoAccess, false, false, false, Screen::videoAccess},
        {PhotoFlow::videoEmpty, false, false, false, Screen::videoEmpty},
        {PhotoFlow::scanning, false, false, false, Screen::scanning},
        {PhotoFlow::empty, false, false, false, Screen::empty},
        {PhotoFlow::results, false, false, false, Screen::results},
        {PhotoFlow::similar, false, false, false, Screen::similar},
        {PhotoFlow::grid, false, false, false, Screen::grid},
        {PhotoFlow::slim, false, false, false, Screen::slim},
        {PhotoFlow::videoSlim, false, false, false, Screen::videoSlim},
        {PhotoFlow::confirm, false, false, false, Screen::confirm},
        {PhotoFlow::cleaning, false, false, false, Screen::cleaning},
        {PhotoFlow::done, false, false, false, Screen::done},
    };
    for (const auto& c : cases) {
        // The inputs are streamed because all rows fail at the same source line; without them a
        // failure would not tell which row broke.
        EXPECT_EQ(PhotoCleanupView::screenFor(c.flow, c.folder, c.crop, c.repair), c.expected)
            << int(c.flow) << c.folder << c.crop << c.repair;
    }
}

TEST(VideoDuration, RoundsHalvesUpAndSwitchesToHoursAtOneHour) {
    // Rounding has to come before the split into fields: 59.5 becomes 60 and carries into 1:00
    // instead of 0:60, and 3599.5 becomes 3600 and gains the hours field. Hours do not wrap at a
    // day, so 90000 / 3600 gives 25. Negative, NaN and infinite lengths fall back to 0:00.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},
        {5, "0:05"},
        {59.4, "0:59"},
        {59.5, "1:00"},
        {600, "10:00"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3661, "1:01:01"},
        {90000, "25:00:00"},
        {-3, "0:00"},
        {-0.4, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatVideoDuration(seconds), text) << seconds;
}

// The router over a Photos state and a folder cleanup whose engines are fakes.
class PhotoRouterView : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object must exist before a widget is built, so this comes first.
        test::uiApplication();
        context = test::isolatedContext(tmp);
        // Access is granted unless a test says otherwise. Tests assign the further engines they
        // need straight to photo->engines.
        PhotoCleanupState::Engines e;
        e.accessStatus = [] { return PhotoCleanupState::Access::granted; };
        photo = std::make_unique<PhotoCleanupState>(*context, std::move(e), VideoRepairSession::Engines{});
        FolderCleanState::Engines f;
        // Returns an empty result at once, so a picked folder leaves the scanning step as soon as
        // the job has reported back.
        f.scanner = [](const std::string&, VideoQuality, const FolderCleanState::StageHandler&,
                       const FolderCleanState::VideoAnalysisHandler&, std::stop_token) { return FolderScanResult{}; };
        // Both checks look only at the start of the path text. A test triggers a refusal by
        // picking a path under /usr, or the read-only case with one under /media/cd.
        f.isProtected = [](const std::string& path) { return path.starts_with("/usr"); };
        f.readOnlyChecker = [](const std::string& path) { return path.starts_with("/media/cd"); };
        folder = std::make_unique<FolderCleanState>(context->workPool(), std::move(f));
    }

    void TearDown() override {
        // The order matters. The view refers to both states, so it goes first; the pool is then
        // drained while the states its jobs may report to still exist; only after that are the
        // states destroyed. The context outlives them all as a fixture member.
        view.reset();
        context->workPool().waitForDone();
        folder.reset();
        photo.reset();
    }

    PhotoCleanupView& make() {
        // A second call constructs the new view before the assignment destroys the old one, and
        // references returned earlier then dangle. The callback records each tag the view sends
        // out, which lets tests check their order as well as the latest one.
        view = std::make_unique<PhotoCleanupView>(*photo, *folder,
                                                  [this](std::optional<std::string> s) { surfaces.push_back(s); });
        view->resize(800, 600);
        view->show();
        return *view;
    }

    QString placeholderTitle() const {
        // The cast gives null when the current screen is not a placeholder page, and the title is
        // then empty.
        auto* page = qobject_cast<PlaceholderPage*>(view->content());
        return page ? page->title() : QString();
    }

    // Declared first and so destroyed last: the context is built over this folder and must not
    // outlive it.
    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> photo;
    std::unique_ptr<FolderCleanState> folder;
    std::unique_ptr<PhotoCleanupView> view;
    // The tags in order of arrival; nullopt stands for a tag that was removed because the view was
    // hidden.
    std::vector<std::optional<std::string>> surfaces;
};

TEST_F(PhotoRouterView, FollowsTheStatesAndTagsEachScreen) {
    photo->setFlow(PhotoFlow::results);
    auto& v = make();
    EXPECT_EQ(v.screen(), Screen::results);
    ASSERT_FALSE(surfaces.empty());
    EXPECT_EQ(surfaces.back(), "results");

    folder->pick((tmp.path() / "Pictures").string());
    // The photo flow still stands at results here. The folder screen has to cover it once the
    // folder cleanup has begun, also after the scan came back empty.
    ASSERT_TRUE(processEventsUntil([&] { return folder->flow() != FolderCleanFlow::scanning; }));
    EXPECT_EQ(v.screen(), Screen::folder);
    EXPECT_EQ(surfaces.back(), "folder");
    EXPECT_NE(qobject_cast<FolderCleanView*>(v.content()), nullptr);

    // The crop tool goes over the running folder cleanup; its back control
    // leads to the folder screen again.
    photo->setVideoCropVisible(true);
    EXPECT_EQ(v.screen(), Screen::videoCrop);
    EXPECT_EQ(surfaces.back(), "video_crop");
    EXPECT_EQ(placeholderTitle(), test::text("video.crop.title"));
    photo->setVideoCropVisible(false);
    EXPECT_EQ(v.screen(), Screen::folder);

    photo->setVideoRepairVisible(true);
    // The flow moves on beneath the open tool. Repair still covers it, so the screen stays, and
    // the new step comes to light only when both the tool and the folder cleanup are gone.
    photo->setFlow(PhotoFlow::cleaning);
    EXPECT_EQ(v.screen(), Screen::videoRepair);
    EXPECT_EQ(surfaces.back(), "video_repair");
    EXPECT_NE(qobject_cast<VideoRepairView*>(v.content()), nullptr);
    photo->setVideoRepairVisible(false);
    EXPECT_EQ(v.screen(), Screen::folder);

    // Leaving the folder cleanup uncovers the photo flow as it is now, cleaning, and not results,
    // which was showing when the folder was picked.
    folder->backToLanding();
    EXPECT_EQ(v.screen(), Screen::cleaning);
    EXPECT_EQ(surfaces.back(), "cleaning");
    EXPECT_NE(qobject_cast<PhotoCleaningView*>(v.content()), nullptr);
    // A page that was left may still be a child of the view, so the check is that none is visible,
    // not that none exists.
    for (auto* page : v.findChildren<PlaceholderPage*>()) EXPECT_TRUE(page->isHidden());

    // Each surface went out once, in order, and leaving removes the tag;
    // coming back sets it again from the current state.
    const std::vector<std::optional<std::string>> expected = {"results",      "folder", "video_crop", "folder",
                                                              "video_repair", "folder", "cleaning"};
    EXPECT_EQ(surfaces, expected);
    v.hide();
    EXPECT_EQ(surfaces.back(), std::nullopt);
    // Changed while hidden, so the tag sent on showing again must be done and not the cleaning
    // that was current before.
    photo->setFlow(PhotoFlow::done);
    v.show();
    EXPECT_EQ(surfaces.back(), "done");
}

TEST_F(PhotoRouterView, AppearingWithoutAccessShowsTheLanding) {
    photo->engines.accessStatus = [] { return PhotoCleanupState::Access::notDetermined; };
    photo->setFlow(PhotoFlow::results);
    auto& v = make();
    EXPECT_EQ(v.screen(), Screen::access);
    // A single entry shows that results was never tagged on the way, although the flow stood there
    // when the view was built: access is checked before the first screen is announced.
    EXPECT_EQ(surfaces, (std::vector<std::optional<std::string>>{"access"}));
}

TEST_F(PhotoRouterView, LandingFollowsAccessAndTheLastScan) {
    using Row = PhotoAccessView::Row;
    using Access = PhotoCleanupState::Access;
    // The fake engine reads this variable by reference. Assigning to it sends no signal, so the
    // test calls onAppear() or builds another landing to have the new answer read.
    Access access = Access::notDetermined;
    int requests = 0;
    photo->engines.accessStatus = [&] { return access; };
    photo->engines.privacySettingsOpener = [&] { ++requests; };
    auto& v = make();
    ASSERT_EQ(v.screen(), Screen::access);
    auto* landing = qobject_cast<PhotoAccessView*>(v.content());
    ASSERT_NE(landing, nullptr);
    // A row that is not shown yields an empty Shown, so comparing it with a non-empty text fails
    // with a readable message instead of reading an empty optional.
    const auto shown = [&](Row row) { return landing->shown(row).value_or(PhotoAccessView::Shown{}); };
    const std::string prompt = L("home.card.scanPrompt");

    // Not asked yet, even with figures of an earlier scan stored.
    context->settings().setValue("photo.lastReclaimable", std::int64_t{1'500'000'000});
    photo->onAppear();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(Row::photos).icon, "lock.open");
    EXPECT_EQ(shown(Row::photos).titleKey, "photo.access.cta");
    EXPECT_EQ(shown(Row::photos).status, prompt);
    EXPECT_EQ(shown(Row::videos).titleKey, "photo.access.cta");
    EXPECT_EQ(shown(Row::videos).status, prompt);
    EXPECT_EQ(shown(Row::folder).titleKey, "folder.entry.action");
    EXPECT_EQ(shown(Row::folder).icon, "arrow.right");
    EXPECT_EQ(shown(Row::crop).titleKey, "video.crop.chooseFolder");
    EXPECT_EQ(shown(Row::repair).status, "");
    EXPECT_TRUE(landing->trustNoteShown());
    // The crop and repair rows lead with their before-and-after pictures,
    // each drawn, and the trust note with its shield.
    {
        const auto pictures = landing->findChildren<BeforeAfterIllustration*>();
        ASSERT_EQ(pictures.size(), 2);
        EXPECT_EQ(pictures[0]->kind(), BeforeAfterIllustration::Kind::blackBars);
        EXPECT_EQ(pictures[1]->kind(), BeforeAfterIllustration::Kind::repair);
        for (auto* picture : pictures) {
            const QImage image = picture->grab().toImage();
            // grab() returns device pixels, so this size and the sample positions below hold at a
            // device pixel ratio of 1.
            ASSERT_EQ(image.size(), QSize(90, 52));
            // Sky blue at the middle of the scene after the arrow.
            const QColor after =
                image.pixelColor(picture->kind() == BeforeAfterIllustration::Kind::blackBars ? 70 : 66, 20);
            // A margin between two channels is checked instead of an exact colour, which leaves
            // room for shading and smoothing: with red at 100, blue must be at least 141.
            EXPECT_GT(after.blue(), after.red() + 40) << after.name().toStdString();
        }
        auto* note = landing->findChild<QWidget*>(QStringLiteral("photo.landing.trust"));
        ASSERT_NE(note, nullptr);
        EXPECT_NE(note->findChild<SymbolView*>(), nullptr);
    }

    // Access is still undetermined here, and not having asked is no refusal, so there is nothing
    // to explain yet.
    EXPECT_TRUE(landing->refusalText().isEmpty());

    // Refused: the settings look and the explanation of the folder's
    // permissions; the button offers the folder choice again.
    access = Access::denied;
    {
        // A landing built now reads the denied answer from the start, while the one inside the
        // view is left alone. The last argument picks the variant: false for the Photos landing,
        // true for the Videos landing.
        PhotoAccessView refused(*photo, *folder, false);
        int chooserCalls = 0;
        refused.setFolderChooser([&](QWidget*, const std::filesystem::path&) {
            ++chooserCalls;
            return std::filesystem::path();  // cancelled
        });
        EXPECT_EQ(refused.shown(Row::photos)->icon, "gearshape");
        EXPECT_EQ(refused.shown(Row::photos)->titleKey, "photo.access.ctaDenied");
        EXPECT_EQ(refused.shown(Row::videos)->titleKey, "photo.access.ctaDenied");
        EXPECT_FALSE(refused.refusalText().isEmpty());
        // The empty path from the chooser counts as a cancelled dialog. The press therefore ends
        // after one question: the settings opener is not called and the flow stays where it was.
        refused.press(Row::photos);
        EXPECT_EQ(chooserCalls, 1);
        EXPECT_EQ(requests, 0);
        EXPECT_EQ(photo->flow(), PhotoFlow::access);
    }

    // Granted: the stored figure, then the no-finding text.
    access = Access::granted;
    photo->onAppear();
    // The trust note goes away once access is granted, so its absence serves as the sign that the
    // landing has taken in the new answer.
    ASSERT_TRUE(processEventsUntil([&] { return !landing->trustNoteShown(); }));
    EXPECT_EQ(shown(Row::photos).icon, "arrow.right");
    EXPECT_EQ(shown(Row::photos).titleKey, "common.startScan");
    EXPECT_EQ(shown(Row::videos).titleKey, "home.video.scan");
    EXPECT_EQ(shown(Row::photos).status, formatBytes(1'500'000'000));
    EXPECT_EQ(shown(Row::videos).status, prompt);
    // Zero bytes alone is ambiguous, and the scan date decides. With a date of 1.0 a scan ran and
    // found nothing; with 0.0 no scan has run, and the landing prompts for one again.
    context->settings().setValue("photo.lastReclaimable", std::int64_t{0});
    context->settings().setValue("photo.lastScanDate", 1.0);
    PhotoAccessView scanned(*photo, *folder, false);
    EXPECT_EQ(scanned.shown(Row::photos)->status, L("home.scan.noItems"));
    context->settings().setValue("photo.lastScanDate", 0.0);
    PhotoAccessView never(*photo, *folder, false);
    EXPECT_EQ(never.shown(Row::photos)->status, prompt);
}

// A deep library folder takes a second line, broken only after a "/" (the
// folder names have spaces), with the folder symbol on its first line.
TEST_F(PhotoRouterView, ADeepLibraryFolderWrapsAfterASlashBesideItsSymbol) {
    // Long enough to need a second line in the 800 pixel wide view. The spaces in the names would
    // give ordinary word wrapping places to break that are not after a slash.
    const std::filesystem::path deep = tmp.path() / "Pictures" / "2023 Holiday" / "Beach Day 1" / "Best of the week";
    photo->engines.libraryFolder = [&] { return deep; };
    photo->engines.accessStatus = [] { return PhotoCleanupState::Access::notDetermined; };
    auto& v = make();
    auto* landing = qobject_cast<PhotoAccessView*>(v.content());
    ASSERT_NE(landing, nullptr);
    auto* line = landing->findChild<PathLabel*>(QStringLiteral("photo.landing.libraryPath"));
    ASSERT_NE(line, nullptr);
    // The line breaks depend on the width, so they can be read only after the label has been laid
    // out and shown.
    ASSERT_TRUE(processEventsUntil([&] { return line->isVisible() && line->width() > 0; }));
    const QStringList lines = line->shownLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QStringLiteral("|")).toStdString();
    EXPECT_TRUE(lines.front().endsWith(QLatin1Char('/'))) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("Best of the week"))) << lines.back().toStdString();
    // The layout must give the label at least the height it asks for at its width, or the second
    // line would be cut off.
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    // The symbol is centred on the first line and not on the block of two lines; half a pixel is
    // allowed for rounding.
    EXPECT_NEAR(line->symbolRect().center().y(), line->firstLineRect().center().y(), 0.5);
}

// A library folder that does not exist (user-dirs.dirs naming a folder
// never made) is said so on both landings, naming it, with the way to
// choose another; choosing a readable one stores it and scans. The real
// engines tell a missing folder from one not yet asked for.
TEST_F(PhotoRouterView, AMissingLibraryFolderIsSaidWithTheWayToChooseAnother) {
    using Row = PhotoAccessView::Row;
    // The first folder is never created on disk, while mkdir() makes the second one.
    const std::filesystem::path fotos = tmp.path() / "home/Fotos", good = tmp.mkdir("Photos");
    // This replaces all engines, so the fake scanner below has to be set afterwards or it would be
    // overwritten. The access check stays the real one and looks at the disk.
    photo->engines = PhotoCleanupEngines::standard(*context, fotos);
    EXPECT_EQ(photo->engines.accessStatus(), PhotoCleanupState::Access::missing);
    bool scanned = false;
    // The fake only notes that a scan was started. It finds nothing, so no pictures are needed in
    // the chosen folder.
    photo->engines.photoScanner =
        [&](const PhotoScanConfig&, const PhotoCleanupState::ScanProgress&,
            std::stop_token) -> std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> {
        scanned = true;
        return std::vector<PhotoCategoryResult>{};
    };
    auto& v = make();
    auto* landing = qobject_cast<PhotoAccessView*>(v.content());
    ASSERT_NE(landing, nullptr);
    const QString expected = QString::fromStdString(L("photo.access.libraryMissing", tildePath(fotos, homeFolder())));
    EXPECT_EQ(landing->missingText(), expected);
    // Missing and refused are told apart: the folder that is not there gets its own text, and the
    // text about permissions stays empty.
    EXPECT_TRUE(landing->refusalText().isEmpty());
    auto* note = landing->findChild<QWidget*>(QStringLiteral("photo.landing.libraryMissing"));
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return note->isVisible(); }));
    const auto button = landing->shown(Row::missingFolder);
    ASSERT_TRUE(button.has_value());
    EXPECT_EQ(button->titleKey, "photo.access.cta");
    {
        PhotoAccessView videos(*photo, *folder, true);
        EXPECT_EQ(videos.missingText(), expected);
        EXPECT_TRUE(videos.shown(Row::missingFolder).has_value());
    }

    std::vector<std::filesystem::path> starts;
    landing->setFolderChooser([&](QWidget*, const std::filesystem::path& start) {
        starts.push_back(start);
        return good;
    });
    // The click goes to the button inside the note and not through press(), so the connection of
    // the button itself is tested too.
    auto* press = note->findChild<QAbstractButton*>();
    ASSERT_NE(press, nullptr);
    press->click();
    // Exactly one dialog was opened, and it started at the missing library folder.
    EXPECT_EQ(starts, std::vector<std::filesystem::path>{fotos});
    EXPECT_EQ(context->settings().string("photo.libraryFolder"), good.string());
    ASSERT_TRUE(processEventsUntil([&] { return scanned; }));
    EXPECT_EQ(photo->libraryFolder(), good);
    ASSERT_TRUE(processEventsUntil([&] { return photo->authorized(); }));
}

// The library is a folder: asking for access chooses it, stores it and
// checks it again; a folder that may not be read is explained with its path.
TEST_F(PhotoRouterView, AskingForAccessChoosesTheLibraryFolder) {
    using Row = PhotoAccessView::Row;
    using Access = PhotoCleanupState::Access;
    const std::filesystem::path missing = tmp.path() / "Pictures", shut = tmp.path() / "Shut",
                                good = tmp.path() / "Photos";
    // This one path drives the fakes: Pictures counts as not asked yet, Shut as denied and Photos
    // as granted. Since useLibraryFolder assigns it, choosing a folder is what changes the access
    // answer. The folders need not exist, as only paths are compared.
    std::filesystem::path current = missing;
    std::vector<std::filesystem::path> switched;
    photo->engines.libraryFolder = [&] { return current; };
    photo->engines.useLibraryFolder = [&](const std::filesystem::path& f) {
        switched.push_back(f);
        current = f;
    };
    photo->engines.accessStatus = [&] {
        return current == good ? Access::granted : current == shut ? Access::denied : Access::notDetermined;
    };
    photo->engines.accessRequester = [&] { return current == good; };
    int scans = 0;
    // Holds the video scan open until the test has seen it running. Without it the scan could be
    // over before scanning() is looked at.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    photo->engines.compressionScanner = [&, opened](std::stop_token) {
        ++scans;
        opened.wait();
        return std::vector<VideoAsset>{};
    };
    auto& v = make();
    auto* landing = qobject_cast<PhotoAccessView*>(v.content());
    ASSERT_NE(landing, nullptr);
    std::vector<std::filesystem::path> starts;
    std::filesystem::path answer = shut;
    landing->setFolderChooser([&](QWidget*, const std::filesystem::path& start) {
        starts.push_back(start);
        return answer;
    });
    EXPECT_EQ(landing->shown(Row::photos)->titleKey, "photo.access.cta");
    EXPECT_TRUE(landing->refusalText().isEmpty());

    // A folder that may not be read: stored, explained, no scan.
    landing->press(Row::photos);
    EXPECT_EQ(starts, std::vector<std::filesystem::path>{missing});
    EXPECT_EQ(context->settings().string("photo.libraryFolder"), shut.string());
    // The access check finishes through the event loop, so the explanation is awaited. The choice
    // itself was already stored in the line above, before the folder proved unreadable.
    ASSERT_TRUE(processEventsUntil([&] { return !landing->refusalText().isEmpty(); }));
    EXPECT_TRUE(landing->refusalText().contains(QString::fromStdString(shut.string())));
    EXPECT_EQ(landing->shown(Row::photos)->titleKey, "photo.access.ctaDenied");
    EXPECT_FALSE(photo->authorized());

    // The same folder again once fixed is checked anew; another one switches
    // the library and starts the scan.
    answer = good;
    landing->press(Row::videos);
    // The second dialog starts at the folder chosen last, even though that one was refused.
    EXPECT_EQ(starts.back(), shut);
    EXPECT_EQ(switched, (std::vector<std::filesystem::path>{shut, good}));
    EXPECT_EQ(context->settings().string("photo.libraryFolder"), good.string());
    // Both must hold at the same moment, which works because the scanner is still blocked on the
    // gate.
    ASSERT_TRUE(processEventsUntil([&] { return photo->authorized() && photo->scanning(); }));
    // The second press was on the videos row, so the scan that follows the choice covers the
    // videos alone.
    EXPECT_TRUE(photo->compressionScanOnly());
    gate.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return !photo->scanning(); }));
    // One scan for two choices: the refused folder started none.
    EXPECT_EQ(scans, 1);
}

// The Photos landing names the folder it works on and offers another; the
// one chosen there is stored, starts no scan, and is the library again after
// a restart (a new state over the same settings).
TEST_F(PhotoRouterView, TheLandingNamesItsFolderAndAnotherChosenThereOutlivesARestart) {
    using Row = PhotoAccessView::Row;
    const std::filesystem::path other = tmp.path() / "Other Photos";
    std::filesystem::create_directories(other);
    photo->engines = PhotoCleanupEngines::standard(*context);
    const std::filesystem::path first = photo->libraryFolder();
    // A known starting folder that differs from the new one is a precondition, or the switch below
    // would prove nothing.
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, other);
    auto& v = make();
    auto* landing = qobject_cast<PhotoAccessView*>(v.content());
    ASSERT_NE(landing, nullptr);
    ASSERT_TRUE(landing->shown(Row::library).has_value());
    EXPECT_EQ(landing->shown(Row::library)->status, tildePath(first, homeFolder()));
    EXPECT_EQ(landing->shown(Row::library)->titleKey, "photo.landing.chooseOtherFolder");

    std::vector<std::filesystem::path> starts;
    landing->setFolderChooser([&](QWidget*, const std::filesystem::path& start) {
        starts.push_back(start);
        return other;
    });
    landing->press(Row::library);
    EXPECT_EQ(starts, std::vector<std::filesystem::path>{first});
    EXPECT_EQ(photo->libraryFolder(), other);
    EXPECT_EQ(context->settings().string("photo.libraryFolder"), other.string());
    EXPECT_TRUE(photo->authorized());
    // Unlike a choice made while asking for access, changing the folder on this row leaves the
    // landing in place: no scan runs and the flow stays at access.
    EXPECT_FALSE(photo->scanning());
    EXPECT_EQ(photo->flow(), PhotoFlow::access);
    // The view may have replaced its page after the switch, so the landing is looked up on each
    // pass instead of going through the earlier pointer.
    ASSERT_TRUE(processEventsUntil([&] {
        auto* shown = qobject_cast<PhotoAccessView*>(v.content());
        return shown && shown->shown(Row::library) &&
               shown->shown(Row::library)->status == tildePath(other, homeFolder());
    }));

    // A dismissed dialog changes nothing.
    landing = qobject_cast<PhotoAccessView*>(v.content());
    // Set on the landing fetched just now, since a chooser belongs to the one landing it was given
    // to.
    landing->setFolderChooser([](QWidget*, const std::filesystem::path&) { return std::filesystem::path(); });
    landing->press(Row::library);
    EXPECT_EQ(photo->libraryFolder(), other);

    // The new state shares only the context with the old one and is not told the folder, so it can
    // know it only from the stored setting.
    PhotoCleanupState restarted(*context, PhotoCleanupEngines::standard(*context), VideoRepairSession::Engines{});
    EXPECT_EQ(restarted.libraryFolder(), other);
    PhotoAccessView again(restarted, *folder, false);
    EXPECT_EQ(again.shown(Row::library)->status, tildePath(other, homeFolder()));
}

TEST_F(PhotoRouterView, VideosLandingOffersTheScanAndBothTools) {
    using Row = PhotoAccessView::Row;
    photo->setFlow(PhotoFlow::videoAccess);
    // True stands for a folder having been chosen, so pressing the crop row goes on to the crop
    // screen.
    photo->engines.cropChooseFolder = [] { return true; };
    auto& v = make();
    QCoreApplication::processEvents();
    ASSERT_EQ(v.screen(), Screen::videoAccess);
    auto* landing = qobject_cast<PhotoAccessView*>(v.content());
    ASSERT_NE(landing, nullptr);
    EXPECT_EQ(landing->shown(Row::videoMain)->titleKey, "home.video.scan");
    EXPECT_EQ(landing->shown(Row::videoMain)->icon, "sparkle.magnifyingglass");
    // The Videos landing has its own main row; the row for photos is absent, not merely disabled.
    EXPECT_FALSE(landing->shown(Row::photos).has_value());
    EXPECT_FALSE(landing->trustNoteShown());
    EXPECT_EQ(landing->shown(Row::repair)->titleKey, "video.repair.title");
    landing->press(Row::crop);
    EXPECT_EQ(v.screen(), Screen::videoCrop);
}

TEST_F(PhotoRouterView, EmptyScreensRescanTheirOwnScanAndLeadToThePhotosLanding) {
    int photoScans = 0, videoScans = 0;
    // The photo scan and the video scan each count their calls, which tells which of them a rescan
    // button started. Both find nothing, so each run ends on an empty screen again.
    photo->engines.photoScanner =
        [&](const PhotoScanConfig&, const PhotoCleanupState::ScanProgress&,
            std::stop_token) -> std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> {
        ++photoScans;
        return std::vector<PhotoCategoryResult>{};
    };
    photo->engines.compressionScanner = [&](std::stop_token) {
        ++videoScans;
        return std::vector<VideoAsset>{};
    };
    // These return nothing as well, so that no finding can lead away from the empty screens.
    photo->engines.duplicateVideoScanner = [](const PhotoCleanupState::ScanFraction&, std::stop_token) {
        return std::vector<PhotoCluster>{};
    };
    photo->engines.largeVideoScanner = [](std::stop_token) { return std::vector<VideoAsset>{}; };
    // look() can be asked without building a widget: false gives the wording and symbol for
    // photos, true those for videos.
    EXPECT_EQ(PhotoEmptyView::look(false).icon, "sparkles");
    EXPECT_EQ(PhotoEmptyView::look(false).backKey, "photo.results.backHome");
    EXPECT_EQ(PhotoEmptyView::look(true).icon, "video.slash");
    EXPECT_EQ(PhotoEmptyView::look(true).titleKey, "home.video.empty");

    photo->setFlow(PhotoFlow::videoEmpty);
    auto& v = make();
    ASSERT_EQ(v.screen(), Screen::videoEmpty);
    qobject_cast<PhotoEmptyView*>(v.content())->pressRescan();
    // The screen alone would not do as a condition, because it is the same before and after the
    // scan; the scan must also have ended.
    ASSERT_TRUE(processEventsUntil([&] { return v.screen() == Screen::videoEmpty && !photo->scanning(); }));
    EXPECT_EQ(videoScans, 1);
    EXPECT_EQ(photoScans, 0);
    qobject_cast<PhotoEmptyView*>(v.content())->pressBack();
    // Back leads to the Photos landing and not to videoAccess, although it was a video scan that
    // came up empty.
    EXPECT_EQ(v.screen(), Screen::access);

    photo->setFlow(PhotoFlow::empty);
    ASSERT_EQ(v.screen(), Screen::empty);
    qobject_cast<PhotoEmptyView*>(v.content())->pressRescan();
    ASSERT_TRUE(processEventsUntil([&] { return v.screen() == Screen::empty && !photo->scanning(); }));
    EXPECT_EQ(photoScans, 1);
}

// A video scan of a folder without any video says that the folder holds
// none, naming it; a folder whose videos would not get smaller says that.
TEST_F(PhotoRouterView, AVideoScanOfAFolderWithoutVideosSaysSo) {
    photo->engines.libraryFolder = [] { return std::filesystem::path("/data/Holiday Pictures"); };
    // Hides the fixture's folder state of the same name within this test.
    const QString folder = QStringLiteral("/data/Holiday Pictures");
    // The scan result is empty in both passes. Only libraryHasVideos differs, so it alone decides
    // which of the two explanations is shown.
    for (const bool hasVideos : {false, true}) {
        photo->engines.compressionScanner = [](std::stop_token) { return std::vector<VideoAsset>{}; };
        photo->engines.libraryHasVideos = [hasVideos] { return hasVideos; };
        photo->setFlow(PhotoFlow::videoEmpty);
        auto& v = make();
        ASSERT_EQ(v.screen(), Screen::videoEmpty);
        auto* empty = qobject_cast<PhotoEmptyView*>(v.content());
        ASSERT_NE(empty, nullptr);
        empty->pressRescan();
        ASSERT_TRUE(processEventsUntil([&] { return !photo->scanning(); }));
        ASSERT_EQ(v.screen(), Screen::videoEmpty);
        // The page is fetched again because the view may have replaced it while the scan was
        // running.
        empty = qobject_cast<PhotoEmptyView*>(v.content());
        EXPECT_EQ(photo->libraryWithoutVideos(), !hasVideos);
        const QString expected = hasVideos ? test::text("home.video.emptyBody")
                                           : QString::fromStdString(L("home.video.noVideosBody", folder.toStdString()));
        EXPECT_EQ(empty->bodyText(), expected) << hasVideos;
        EXPECT_EQ(empty->bodyText().contains(folder), !hasVideos);
    }
}

TEST_F(PhotoRouterView, ScanProgressListsTheStagesAndCancelLeadsBack) {
    // The promise is never fulfilled here. When the test body ends its destructor stores a
    // broken_promise error, which makes the shared state ready, so the wait in the scanner returns
    // and TearDown can drain the pool.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    photo->engines.photoScanner =
        [opened](const PhotoScanConfig&, const PhotoCleanupState::ScanProgress& progress,
                 std::stop_token) -> std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> {
        progress(L("photo.scan.duplicates"));
        opened.wait();
        return std::vector<PhotoCategoryResult>{};
    };
    auto& v = make();
    photo->scan();
    ASSERT_EQ(v.screen(), Screen::scanning);
    auto* progress = qobject_cast<PhotoScanProgressView*>(v.content());
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return progress->detailText() == test::text("photo.scan.duplicates"); }));
    const auto& stages = progress->shownStages();
    ASSERT_EQ(stages.size(), 6u);
    // The engine reports only a text. The one for duplicates belongs to the stage at index 1, so
    // the stage before it counts as done, and the later ones are still pending, checked here on
    // the last.
    EXPECT_EQ(stages[0].second, StageState::done);
    EXPECT_EQ(stages[1].second, StageState::active);
    EXPECT_EQ(stages[5].second, StageState::pending);
    // The bar follows the stages: one of six done.
    ASSERT_TRUE(progress->barFraction().has_value());
    EXPECT_NEAR(*progress->barFraction(), 1.0 / 6.0, 0.001);
    // The scanner is still blocked at this point and does not look at its stop token. Cancel has
    // to lead back at once without waiting for it.
    progress->pressCancel();
    EXPECT_EQ(v.screen(), Screen::access);
}

// The bar moves within the duplicate-video stage as its engine reports.
TEST_F(PhotoRouterView, ScanProgressBarMovesWithinTheDuplicateVideoStage) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    photo->engines.duplicateVideoScanner = [opened](const PhotoCleanupState::ScanFraction& progress,
                                                    std::stop_token) {
        progress(0.5);
        opened.wait();
        return std::vector<PhotoCluster>{};
    };
    auto& v = make();
    photo->scan();
    auto* progress = qobject_cast<PhotoScanProgressView*>(v.content());
    ASSERT_NE(progress, nullptr);
    // Four of six stages done and half of the fifth.
    const bool moved = processEventsUntil([&] {
        const auto f = progress->barFraction();
        // 4.5 / 6 is 0.75, so 0.748 to 0.752 passes. Whole stages would give 0.667 or 0.833, well
        // outside, so only a move within the stage satisfies this.
        return f && std::abs(*f - 4.5 / 6.0) < 0.002;
    });
    // The outcome is kept and the gate opened before it is judged, so the scan can finish even if
    // the bar never moved.
    gate.set_value();
    EXPECT_TRUE(moved);
    EXPECT_EQ(progress->detailText(), test::text("photo.scan.videos"));
    ASSERT_TRUE(processEventsUntil([&] { return !photo->scanning(); }));
}

TEST_F(PhotoRouterView, CleaningScreenAddsTheProgressLineOnlyWhenThereIsOne) {
    photo->setFlow(PhotoFlow::cleaning);
    auto& v = make();
    auto* cleaning = qobject_cast<PhotoCleaningView*>(v.content());
    ASSERT_NE(cleaning, nullptr);
    // The flow was set by hand and no job has reported anything, so the bar is absent rather than
    // standing at zero.
    EXPECT_FALSE(cleaning->detailVisible());
    EXPECT_FALSE(cleaning->barFraction().has_value());
    EXPECT_TRUE(cleaning->percentText().isEmpty());
}

// Slimming a video shows how far into it the encoder is, and Stop ends the
// run; the button says it is stopping until the run has ended.
TEST_F(PhotoRouterView, CleaningAVideoShowsItsShareDoneAndStops) {
    photo->engines.videoCompressor = [](const PhotoCleanupState::Ids& ids, VideoQuality, int,
                                        const PhotoCleanupState::VideoProgress& progress, std::stop_token stop) {
        progress(0, std::int64_t(ids.size()), 0.37);
        // Keeps the run alive until Stop is pressed. The limit of 30,000 sleeps of at least 1 ms
        // ends the job after half a minute or more if no stop request arrives, so a failing test
        // does not hang the pool.
        for (int i = 0; i < 30'000 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A stopped run reports its videos as failed and sets cancelled, which must come out as
        // stopped in the final result.
        return PhotoCleanOutcome{.failedCount = std::int64_t(ids.size()), .cancelled = true};
    };
    VideoAsset video;
    video.localIdentifier = "v1";
    video.byteSize = 900'000'000;
    video.duration = 150;
    // Puts one finding in place without running a scanner. open() then selects it, and execute()
    // carries out its action, which calls the fake compressor above.
    photo->finishScan(photo->scanEpoch(), {{.kind = PhotoFindingKind::slimmableVideo,
                                            .videos = {video},
                                            .action = PhotoAction::compressVideo(VideoQuality::hd720)}});
    photo->open(PhotoFindingKind::slimmableVideo);
    auto& v = make();
    photo->execute();
    ASSERT_EQ(v.screen(), Screen::cleaning);
    auto* cleaning = qobject_cast<PhotoCleaningView*>(v.content());
    ASSERT_NE(cleaning, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return cleaning->barFraction().has_value(); }));
    // No video of one is finished, so the whole bar comes from the share within the current one:
    // (0 + 0.37) / 1.
    EXPECT_NEAR(*cleaning->barFraction(), 0.37, 0.001);
    EXPECT_EQ(cleaning->percentText().toStdString(), L("photo.cleaning.percent", formatPercent(0.37)));
    EXPECT_EQ(cleaning->detailText().toStdString(), L("photo.clean.compressingVideo", 0, 1));
    ASSERT_TRUE(cleaning->stopEnabled());
    cleaning->pressStop();
    // Disabled at once, although the compressor may not yet have noticed the request, so Stop
    // cannot be pressed a second time for the same run.
    EXPECT_FALSE(cleaning->stopEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return photo->flow() == PhotoFlow::done; }));
    ASSERT_TRUE(photo->result().has_value());
    EXPECT_TRUE(photo->result()->stopped);
}

TEST_F(PhotoRouterView, RefusedPickIsExplainedOnceAndClearedByItsButton) {
    make();
    const std::string refused = "/usr/share";
    folder->pick(refused);
    QMessageBox* box = nullptr;
    // The condition also stores the box it finds, so the pointer used below is the one that ended
    // the wait.
    ASSERT_TRUE(processEventsUntil([&] { return (box = view->findChild<QMessageBox*>()) != nullptr; }));
    EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(refused)));
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons().front()->click();
    // The button has to clear the refused path in the state too; if it stayed, the same refusal
    // could be shown again.
    EXPECT_FALSE(folder->pickRefusedPath().has_value());
    ASSERT_TRUE(processEventsUntil([&] { return view->findChild<QMessageBox*>() == nullptr; }));
    // One more round of events after the box is gone gives a repeated message the chance to
    // appear, so the check below would catch it.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->findChild<QMessageBox*>(), nullptr);

    folder->pick("/media/cd/photos");
    ASSERT_TRUE(processEventsUntil([&] { return (box = view->findChild<QMessageBox*>()) != nullptr; }));
    EXPECT_EQ(box->windowTitle(), test::text("folder.pickReadOnly.title"));
    // Dismissing the box without its button must clear the path just as the button does.
    box->reject();
    EXPECT_FALSE(folder->pickReadOnlyPath().has_value());
}

Image solid(std::uint8_t red, int side = 8) {
    // Three bytes per pixel, all zero at first: side 8 gives 8 * 8 * 3 = 192 bytes. The product is
    // formed in size_t, so it does not overflow int.
    Image image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 3, 0)};
    // Steps from pixel to pixel and sets the first byte of each, so a test can recognise a picture
    // by rgb[0] alone.
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) image.rgb[i] = red;
    return image;
}

class PhotoThumbnails : public ::testing::Test {
protected:
    void SetUp() override { test::uiApplication(); }
    // The temporary folder is declared after the pool and so is destroyed before it. Without this
    // wait a load could still be working in a folder that is being removed.
    void TearDown() override { pool.waitForDone(); }

    QThreadPool pool;
    test::TempDir tmp;
};

TEST_F(PhotoThumbnails, AnAssetChangedWhileItsPictureLoadedNeverShowsTheOldPicture) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<std::uint8_t> content{10};
    PhotoThumbnailCache cache(
        pool,
        [&](const std::string&, int) -> std::optional<Image> {
            // Read before the wait below, so the first load returns 10 even though content is 200
            // by the time the gate opens.
            const std::uint8_t seen = content.load();
            if (calls++ == 0) opened.wait();  // the first load is slow and reads the old content
            return solid(seen);
        },
        tmp.path() / "thumbs");
    int loads = 0;
    QObject::connect(&cache, &PhotoThumbnailCache::loaded, [&] { ++loads; });
    PhotoThumb thumb(cache);
    // The same file at the same size; only the version in the middle differs, and that is enough
    // to make two separate cache entries.
    const PhotoThumbnailCache::Key before{"IMG_1.jpg", "100", 8}, after{"IMG_1.jpg", "120", 8};
    thumb.setAsset(before);
    // The loader raises calls after it has read content, so a count of 1 proves that the first
    // load holds the old value. Changing content earlier could let it read 200.
    ASSERT_TRUE(processEventsUntil([&] { return calls.load() == 1; }));
    content = 200;
    thumb.setAsset(after);
    EXPECT_EQ(thumb.shownKey(), std::nullopt);
    // The new version arrives first, then the old one.
    ASSERT_TRUE(processEventsUntil([&] { return loads == 1; }));
    gate.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return loads == 2; }));
    // The late picture of the old version is reported as well, but under its own key, so the
    // widget must keep the newer one.
    ASSERT_EQ(thumb.shownKey(), after);
    EXPECT_EQ(thumb.shownImage()->rgb[0], 200);

    // Back to the first version: its own picture, not the newer one.
    thumb.setAsset(before);
    // No wait is needed: the late load was kept in the cache under its key, so setAsset() can show
    // it at once.
    EXPECT_EQ(thumb.shownKey(), before);
    EXPECT_EQ(thumb.shownImage()->rgb[0], 10);
}

TEST_F(PhotoThumbnails, MemoryStaysInItsBudgetAndTheDiskKeepsWhatWasDrawn) {
    // The size of one picture, 192 bytes. The cache below gets a budget of three, 576 bytes.
    const std::int64_t one = 8 * 8 * 3;
    std::atomic<int> calls{0};
    {
        PhotoThumbnailCache cache(
            pool,
            [&](const std::string& id, int) -> std::optional<Image> {
                ++calls;
                if (id == "gone") return std::nullopt;
                return solid(std::uint8_t(id.size()));
            },
            tmp.path() / "thumbs", 3 * one);
        int loads = 0;
        QObject::connect(&cache, &PhotoThumbnailCache::loaded, [&] { ++loads; });
        const std::vector<std::string> ids = {"a", "bb", "ccc", "dddd", "eeeee", "gone"};
        // The red value is the length of the id, 1 for "a" up to 5 for "eeeee", so each picture
        // can be told from the others.
        for (const auto& id : ids) cache.request({id, "1", 8});
        cache.request({"a", "1", 8});  // already on its way
        ASSERT_TRUE(processEventsUntil([&] { return loads == int(ids.size()); }));
        // Seven requests lead to six loader calls, because the repeated "a" joins the one under
        // way. The load of "gone" yields no picture but still reports loaded, or the wait above
        // would never reach six.
        EXPECT_EQ(calls.load(), int(ids.size()));
        EXPECT_LE(cache.memoryBytes(), 3 * one);
        int inMemory = 0;
        for (const auto& id : ids) inMemory += cache.cached({id, "1", 8}) != nullptr;
        // Five pictures would take 960 bytes, so two had to be dropped. Which ones is left open
        // here.
        EXPECT_EQ(inMemory, 3);
        EXPECT_EQ(cache.cached({"gone", "1", 8}), nullptr);
    }
    // A new cache over the same folder draws nothing again.
    calls = 0;
    // This loader has no picture to give and counts its calls, so whatever turns up must have come
    // from the disk.
    PhotoThumbnailCache again(
        pool,
        [&](const std::string&, int) -> std::optional<Image> {
            ++calls;
            return std::nullopt;
        },
        tmp.path() / "thumbs");
    bool loaded = false;
    QObject::connect(&again, &PhotoThumbnailCache::loaded, [&] { loaded = true; });
    again.request({"ccc", "1", 8});
    ASSERT_TRUE(processEventsUntil([&] { return loaded; }));
    EXPECT_EQ(calls.load(), 0);
    ASSERT_NE(again.cached({"ccc", "1", 8}), nullptr);
    // The length of "ccc", so the stored picture came back unchanged and under the right key.
    EXPECT_EQ(again.cached({"ccc", "1", 8})->rgb[0], 3);
}

// A library that draws each asset in a shade of its own and notes the sizes asked.
class ShadeLibrary final : public PhotoLibraryProviding {
public:
    std::vector<PhotoAssetRef> fetchAssets() override { return {}; }
    std::optional<Image> thumbnail(std::string_view id, int maxPixel) override {
        // Noted before the id is looked at, so the size is recorded for a refused asset too.
        asked = maxPixel;
        if (id == "gone") return std::nullopt;
        return solid(std::uint8_t(id.size()), maxPixel);
    }
    std::optional<std::string> sha256OfOriginal(std::string_view) override { return std::nullopt; }
    // Atomic because the pool may draw while the test reads it.
    std::atomic<int> asked{0};
};

TEST_F(PhotoThumbnails, TheLibraryDrawsAtTheAskedSizeIntoTheCacheFolder) {
    Environment env;
    // Moves the cache into the temporary folder, which keeps the user's own cache out of the test.
    env.cacheHome = tmp.path() / "cache";
    // The test keeps its own share of the library to read the requested size after the cache has
    // used it.
    auto library = std::make_shared<ShadeLibrary>();
    auto cache = PhotoThumbnailCache::forLibrary(library, pool, env);
    PhotoThumb thumb(*cache);
    thumb.setAsset({"IMG_22.jpg", "1", 16});
    ASSERT_TRUE(processEventsUntil([&] { return thumb.shownKey().has_value(); }));
    EXPECT_EQ(library->asked.load(), 16);
    EXPECT_EQ(thumb.shownImage()->width, 16);
    // "IMG_22.jpg" has ten characters, which gives the shade 10.
    EXPECT_EQ(thumb.shownImage()->rgb[0], 10);
    // The picture must already have been written to disk by the time the widget shows it, as there
    // is no further wait here.
    EXPECT_FALSE(std::filesystem::is_empty(PhotoThumbnailCache::defaultDirectory(env)));
    EXPECT_TRUE(PhotoThumbnailCache::defaultDirectory(env).string().starts_with(env.cacheHome.string()));
}

}  // namespace PhotoScreensTest
}  // namespace tessary
