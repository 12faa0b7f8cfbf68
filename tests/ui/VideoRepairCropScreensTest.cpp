/*
 * Drives the video repair and folder crop screens, the single-video crop editor and the Photos
 * section that hosts them, with real sessions and widgets over fake engines. RepairFixture,
 * CropFixture and EditorFixture each join a thread pool, a session and a view or editor; file
 * names decide what the fake checks find. A test clicks a widget or calls the session, pumps Qt
 * events until the session is idle, then compares labels, buttons and selection with localized
 * texts. Work that must be caught half way is held at a test::Gate, which the test opens later.
 * Teardown order matters throughout: the view goes before its session, and the pool is waited for
 * last.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/IsolatedContext.h"
#include "app/QtTestSupport.h"
#include "app/TestGate.h"
#include "app/crop/VideoCropBatchSession.h"
#include "app/crop/VideoCropSession.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "support/FakeMediaPlayer.h"
#include "support/TempDir.h"
#include "ui/components/BackButton.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Paint.h"
#include "ui/components/SegmentedControl.h"
#include "ui/components/SymbolView.h"
#include "ui/crop/VideoCropBatchView.h"
#include "ui/crop/VideoCropEditor.h"
#include "ui/crop/VideoCropPreview.h"
#include "ui/crop/VideoCropProgressView.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/photos/PhotoResultsView.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/repair/VideoRepairProgressView.h"
#include "ui/repair/VideoRepairView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoOperationProgressView.h"
#include "ui/video/VideoOriginalsReview.h"
#include "ui/video/VideoProgressPacer.h"
#include "ui/video/VideoToolPanels.h"
#include "ui/video/VideoToolParts.h"

namespace tessary {
namespace VideoRepairCropScreensTest {

namespace fs = std::filesystem;
using RepairPhase = VideoRepairSession::Phase;
using CropPhase = VideoCropBatchSession::Phase;
using Edge = VideoCropEditor::Edge;

// Replaces the whole content, and the stream closes on return, so the file is complete for
// whatever reads it next. The parent folder must already exist: an ofstream creates no directories
// and by default throws nothing when it cannot open the file.
void writeFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The issue a fake inspection finds, told by the file name's first word.
VideoRepairIssue issueOf(const fs::path& file) {
    // Only the start of the name counts, so "bad-a.mp4" and "bad-17.mp4" are the same case and the
    // rest of the name is free for telling files apart.
    const std::string name = file.filename().string();
    if (name.starts_with("bad")) return VideoRepairIssue::damagedVideo;
    if (name.starts_with("audio")) return VideoRepairIssue::damagedAudio;
    if (name.starts_with("ok")) return VideoRepairIssue::noKnownDamage;
    if (name.starts_with("cut")) return VideoRepairIssue::damagedNotRepairable;
    // Any other start ends here; the tests use "na-" for a file that could not be checked.
    return VideoRepairIssue::unavailable;
}

// The reason a fake inspection gives for what it cannot judge or repair.
VideoRepairReason reasonOf(const fs::path& file) {
    // Derived from issueOf, so a file's issue and reason cannot contradict each other. Repairable
    // and undamaged files fall to the default and carry an empty reason.
    switch (issueOf(file)) {
        case VideoRepairIssue::damagedNotRepairable:
            return {VideoRepairReason::Kind::cutBeforeIndex, {}};
        case VideoRepairIssue::unavailable:
            return {VideoRepairReason::Kind::unreadable, {}};
        default:
            return {};
    }
}

// Only joins paths and creates nothing on disk. The made-up "/videos" folder is enough for tests
// whose fake engines never open the files; the order given is the order the discoverer reports.
std::vector<fs::path> files(const fs::path& folder, std::initializer_list<const char*> names) {
    std::vector<fs::path> out;
    for (const char* name : names) out.push_back(folder / name);
    return out;
}

// A repair session over fakes: the folder holds the given files, the
// inspection reads the issue from the name, repairs write nothing, the
// folder panels answer what the test says and count their questions.
struct RepairFixture {
    // Declared before the session and the view, so it is destroyed after them; the session is
    // built on a reference to it.
    QThreadPool pool;
    // Shared with the discoverer's lambda, which keeps its own reference and so does not depend on
    // the fixture's member while it runs.
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
    // Counts calls of the fake repairer. It is atomic because repairs may run on a pool thread
    // while the test reads the number.
    std::shared_ptr<std::atomic<int>> repairs = std::make_shared<std::atomic<int>>(0);
    // The panel requests in the order they were made, so a test tells the folder question from the
    // destination question by index.
    std::vector<VideoToolPanels::Request> asked;
    // What the next folder panel returns; empty stands for a dismissed panel. It is read at the
    // moment of the question, so a test can change it between two questions.
    std::optional<fs::path> answer;
    std::unique_ptr<VideoRepairSession> session;
    std::unique_ptr<VideoRepairView> view;
    // How often the view called its back handler. The handler does nothing else, so the view stays
    // usable after a click on Back or Done.
    int backs = 0;

    // `found` is reported for whichever folder is chosen. `writable` false makes every folder
    // refuse copies, `holdDiscovery` parks the search at gate stop 1 until the test opens it, and
    // `unreadable` is the number of locations reported as not readable.
    RepairFixture(std::vector<fs::path> found, bool writable = true, bool holdDiscovery = false,
                  std::int64_t unreadable = 0) {
        test::uiApplication();
        pool.setMaxThreadCount(2);
        VideoRepairSession::Engines engines;
        // Everything is captured by value: the lambda is moved into the session and outlives this
        // constructor's parameters.
        engines.discoverer = [found, gate = gate, holdDiscovery, unreadable](
                                 const fs::path&, const VideoRepairEngine::DiscoveryProgress&, std::stop_token) {
            if (holdDiscovery) gate->arrive(1);
            return std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>(
                VideoRepairDiscovery{found, unreadable});
        };
        // A report accompanies only an issue that counts as resolved. A "bad" file gets 1234 of
        // 5000, the two numbers the damage line is later searched for; "audio" and "ok" files get
        // 0 of 5000.
        engines.inspector = [](const fs::path& file) {
            std::optional<CorruptedStreamStats::Report> report;
            if (!isUnresolved(issueOf(file)))
                report = CorruptedStreamStats::Report{
                    5000, issueOf(file) == VideoRepairIssue::damagedVideo ? 1234 : 0, 0, 1, 1, 25.0F};
            return VideoRepairInspection{file, issueOf(file), report, reasonOf(file)};
        };
        // Names the copy after the source, so "bad-a.mp4" becomes "bad-a-repaired.mp4" in the
        // target folder. The 90 and 100 it returns are the frame counts the completion screen is
        // expected to show.
        engines.repairer = [repairs = repairs](const fs::path& source, const fs::path& folder,
                                               const VideoRepairEngine::Progress&) {
            ++*repairs;
            const fs::path copy = folder / (source.stem().string() + "-repaired.mp4");
            // A copy is written only where the folder exists on disk. For a made-up folder the
            // repair still reports success, which lets thousands of repairs run without any file.
            if (fs::is_directory(folder)) writeFile(copy, "repaired");
            return std::expected<VideoRepairOutput, VideoRepairEngine::RepairFailure>(VideoRepairOutput{copy, 90, 100});
        };
        engines.writableFolder = [writable](const fs::path&) { return writable; };
        // Reports success and leaves the file where it is, so tests of a removal look at the
        // session and the screen, not at the disk.
        engines.trasher = [](const fs::path&) -> std::expected<void, Error> { return {}; };
        engines.track = [](AnalyticsEvent, AnalyticsParameters) {};
        session = std::make_unique<VideoRepairSession>(pool, std::move(engines));
        // Each request is recorded before it is answered, so a dismissed panel counts as asked
        // too. The lambda holds `this`, hence the fixture must stay at one address.
        VideoToolPanels::install(*session, nullptr, [this](const VideoToolPanels::Request& request) {
            asked.push_back(request);
            return answer;
        });
        view = std::make_unique<VideoRepairView>(
            *session, [this] { ++backs; }, [](const fs::path&) {});
        // A definite size matters for the long lists: it bounds how many rows are in sight and
        // therefore how many get built.
        view->resize(1000, 700);
    }
    // The gate opens first, since a discoverer still held there would keep waitForDone from
    // returning. The view goes before the session it refers to, and the pool is drained before the
    // members are destroyed.
    ~RepairFixture() {
        gate->openAll();
        view.reset();
        session.reset();
        pool.waitForDone();
    }
    // Pumps the event loop rather than blocking, because results from the pool reach the session
    // and view on this thread. Callers must check the result, which tells whether the session
    // became idle.
    bool settle() {
        return test::processEventsUntil([&] { return !session->isBusy(); });
    }
    // Takes the session from any phase to the list of checked files. The answer stays set
    // afterwards, so a test that wants a later panel dismissed has to reset it.
    bool checked(const fs::path& folder = "/videos") {
        answer = folder;
        const bool chosen = session->chooseFolder();
        return chosen && settle() && session->phase() == RepairPhase::review;
    }
    // Collects the circles that would be visible if the view were shown: isVisibleTo looks at
    // hidden states up to the view and needs no window on screen. Rows without a circle and
    // collapsed groups add nothing.
    std::vector<SelectCircle*> ticks() const {
        std::vector<SelectCircle*> out;
        for (auto* box : view->content()->findChildren<SelectCircle*>())
            if (box->isVisibleTo(view.get())) out.push_back(box);
        return out;
    }
    // Compares the full text and also finds labels that are hidden. A negative check therefore
    // means that no label carries the text at all, not merely that it is out of sight.
    bool shows(const QString& text) const {
        for (auto* label : view->findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    }
};

TEST(VideoRepairView, AReadOnlyFolderAsksForADestinationOnceAndStartsNoRunWhenDismissed) {
    // Two damaged files but a folder that refuses copies: the repair needs a destination, and one
    // question must cover both files.
    RepairFixture fx(files("/readonly", {"bad-a.mp4", "bad-b.mp4"}), false);
    ASSERT_TRUE(fx.checked("/readonly"));
    ASSERT_EQ(fx.asked.size(), 1U);  // the folder panel
    EXPECT_EQ(fx.asked[0].title, test::text("video.repair.choose"));
    // From here on a panel is dismissed; without this the destination question would be answered
    // with the folder still set by checked().
    fx.answer.reset();
    ASSERT_NE(fx.view->primaryButton(), nullptr);
    ASSERT_TRUE(fx.view->primaryButton()->isEnabled());
    fx.view->primaryButton()->click();
    ASSERT_EQ(fx.asked.size(), 2U);
    EXPECT_EQ(fx.asked[1].title, test::text("video.repair.destination"));
    EXPECT_EQ(fx.asked[1].message, test::text("video.repair.destinationMessage"));
    EXPECT_TRUE(fx.asked[1].canCreateFolders);
    // Lets anything queued by the click run first, so that the checks for an unchanged phase and
    // no repairs would notice a run that starts late.
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.session->phase(), RepairPhase::review);
    EXPECT_EQ(*fx.repairs, 0);
    EXPECT_FALSE(fx.session->destination());
    // Still two: dismissing the destination panel must not bring up a second one for the second
    // file.
    EXPECT_EQ(fx.asked.size(), 2U);
}

TEST(VideoRepairView, ReviewTicksTheRepairableAndKeepsTheOthersCollapsed) {
    // Six names in three groups of two: "bad" and "audio" can be repaired, both "ok" files need
    // nothing, "na" and "cut" stay unresolved. The counts looked for are thus 2, 2 and 2 of 6
    // checked.
    RepairFixture fx(files("/videos", {"bad-a.mp4", "audio-b.mp4", "ok-c.mp4", "ok-d.mp4", "na-e.mp4", "cut-f.mp4"}));
    // Before a folder: the intro, the folder button and nothing below.
    EXPECT_TRUE(fx.view->header()->introLabel()->isVisibleTo(fx.view.get()));
    EXPECT_TRUE(fx.view->header()->chooseButton()->isVisibleTo(fx.view.get()));
    ASSERT_TRUE(fx.checked());
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.review.repairable", "2"))));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.review.checked", "6"))));
    // Only what was checked and found whole needs no repair; what could not
    // be checked or cannot be repaired is listed open, with its reason.
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.review.other", "2"))));
    EXPECT_TRUE(fx.shows(Paint::qs(LP("video.repair.review.unresolved", 2))));
    ASSERT_NE(fx.view->findChild<QWidget*>(QStringLiteral("video.repair.unresolved")), nullptr);
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.notRepairable"))));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.cutBeforeIndex"))));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.unavailable"))));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.reason.unreadable"))));
    // Plain digits in the damage line, whatever the language groups.
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.damage", "1234", "5000"))));
    EXPECT_TRUE(fx.view->header()->pathLabel()->isVisibleTo(fx.view.get()));

    // Only the two repairable rows carry a circle, and both start selected, so the main button
    // works without any click.
    auto ticks = fx.ticks();
    ASSERT_EQ(ticks.size(), 2U);
    for (auto* box : ticks) EXPECT_TRUE(box->selected());
    auto* other = fx.view->findChild<VideoDisclosure*>(QStringLiteral("video.repair.otherResults"));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->expanded());
    EXPECT_EQ(other->content(), nullptr);  // not built while collapsed

    QAbstractButton* repair = fx.view->primaryButton();
    ASSERT_NE(repair, nullptr);
    EXPECT_TRUE(repair->isEnabled());
    for (auto* box : ticks) box->click();
    EXPECT_TRUE(fx.session->selected().empty());
    EXPECT_FALSE(repair->isEnabled());
    // The circles and the button found earlier are used again here, so a change of selection has
    // to update these widgets in place and not rebuild them. The rows follow the order of
    // discovery, which makes index 1 the "audio" file.
    ticks[1]->click();
    EXPECT_TRUE(repair->isEnabled());
    EXPECT_EQ(fx.session->selected(), std::set<fs::path>{"/videos/audio-b.mp4"});

    // The other results open on demand and start closed for the next folder.
    other->setExpanded(true);
    EXPECT_TRUE(fx.view->showOtherResults());
    ASSERT_NE(other->content(), nullptr);
    // Checks the same folder again with the group open. The group is then looked up afresh, since
    // the pointer found before may belong to the replaced list.
    ASSERT_TRUE(fx.checked());
    auto* again = fx.view->findChild<VideoDisclosure*>(QStringLiteral("video.repair.otherResults"));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->expanded());
}

TEST(VideoRepairView, EmptyReviewsTellAnEmptyFolderANoDamageFolderAndAnIncompleteCheckApart) {
    // One folder and the empty screen expected for it: its symbol, its headline, and whether the
    // counts line is present.
    struct Case {
        std::vector<fs::path> found;
        std::int64_t unreadable;
        std::string symbol;
        std::string heading;
        bool counts;
    };
    // The cases fix an order of precedence for the headline. Unresolved videos come first, even
    // with 3 unreadable folders beside them; then unreadable folders; then "nothing to repair";
    // and the empty folder last. The counts line depends on something else: it appears exactly
    // when at least one video was found.
    const std::vector<Case> cases = {
        {{}, 0, "video.slash", L("video.repair.emptyFolder"), false},
        {files("/videos", {"ok-a.mp4", "ok-b.mp4"}), 0, "checkmark.circle", L("video.repair.review.noRepairable"),
         true},
        // Nothing to repair is not nothing wrong: the headline counts what
        // could not be checked or cannot be repaired.
        {files("/videos", {"ok-a.mp4", "na-b.mp4"}), 0, "exclamationmark.triangle",
         LP("video.repair.review.unresolved", 1), true},
        {files("/videos", {"cut-a.mp4", "na-b.mp4", "ok-c.mp4"}), 0, "exclamationmark.triangle",
         LP("video.repair.review.unresolved", 2), true},
        // Folders that could not be read leave videos unchecked: the
        // headline never vouches for them, even beside videos without damage.
        {{}, 3, "exclamationmark.triangle", L("video.repair.review.incomplete"), false},
        {files("/videos", {"ok-a.mp4", "ok-b.mp4"}), 2, "exclamationmark.triangle", L("video.repair.review.incomplete"),
         true},
        {files("/videos", {"ok-a.mp4", "na-b.mp4"}), 3, "exclamationmark.triangle",
         LP("video.repair.review.unresolved", 1), true},
    };
    for (const auto& c : cases) {
        RepairFixture fx(c.found, true, false, c.unreadable);
        ASSERT_TRUE(fx.checked());
        auto* symbol = fx.view->findChild<SymbolView*>(QStringLiteral("video.repair.stateSymbol"));
        ASSERT_NE(symbol, nullptr) << c.symbol;
        EXPECT_EQ(symbol->name(), c.symbol);
        EXPECT_TRUE(fx.shows(Paint::qs(c.heading))) << c.heading;
        // Checked in both directions: the reassuring headline must appear in its own case and be
        // absent from all the others.
        EXPECT_EQ(fx.shows(Paint::qs(L("video.repair.review.noRepairable"))),
                  c.heading == L("video.repair.review.noRepairable"));
        EXPECT_EQ(fx.view->findChild<QWidget*>(QStringLiteral("video.repair.counts")) != nullptr, c.counts) << c.symbol;
        // The text is built with the number 3, so the case with 2 unreadable folders must not show
        // it, nor the cases with none.
        EXPECT_EQ(fx.shows(Paint::qs(L("video.repair.unreadableFolders", "3"))), c.unreadable == 3);
        EXPECT_EQ(fx.view->primaryButton(), nullptr);  // no bottom bar
        EXPECT_NE(fx.view->findChild<QAbstractButton*>(QStringLiteral("video.repair.chooseAnotherFolder")), nullptr);
    }
}

// Two damaged videos with contents: only copies beside unchanged originals
// are decided on.
std::vector<fs::path> twoRealVideos(const fs::path& dir) {
    // Each file holds its own name as text, which gives it real content and makes the two files
    // differ.
    const auto found = files(dir, {"bad-a.mp4", "bad-b.mp4"});
    for (const auto& file : found) writeFile(file, file.filename().string());
    return found;
}

// Checks `dir` and repairs what was found, up to the completion screen.
bool repairedAll(RepairFixture& fx, const fs::path& dir) {
    // Stops at the first step that fails, so the main button is clicked only when there is a list
    // with something to repair. Callers assert the result before they touch the completion screen.
    if (!fx.checked(dir)) return false;
    fx.view->primaryButton()->click();
    return fx.settle() && fx.session->phase() == RepairPhase::done;
}

TEST(VideoRepairView, CompletionDecidesTheOriginalsThenOffersBackAndDone) {
    test::TempDir dir;
    RepairFixture fx(twoRealVideos(dir.path()));
    ASSERT_TRUE(repairedAll(fx, dir.path()));
    // Both repairs succeeded, hence 2 and 0; the frame counts on the next line are those of the
    // fake repairer.
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.done", "2", "0"))));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.frames", "90", "100"))));
    ASSERT_NE(fx.view->decisionBar(), nullptr);
    EXPECT_EQ(fx.view->decisionBar()->countText(), Paint::qs(L("video.original.deleteCount", "2")));
    // Both originals start marked for deletion, as the count of 2 shows. Clicking each circle once
    // therefore unmarks both and leaves the delete button with nothing to do.
    auto ticks = fx.view->content()->findChildren<SelectCircle*>(QStringLiteral("video.original.delete"));
    ASSERT_EQ(ticks.size(), 2);
    for (auto* box : ticks) box->click();
    ASSERT_NE(fx.view->decisionBar(), nullptr);
    EXPECT_FALSE(fx.view->decisionBar()->deleteButton()->isEnabled());
    EXPECT_TRUE(fx.shows(test::text("video.repair.resultsHint")));
    // Keeping all is a decision too: the bar disappears, the circles give way to outcome texts,
    // and the summary reads 0 deleted and 2 kept.
    fx.view->decisionBar()->keepAllButton()->click();
    EXPECT_TRUE(fx.session->originalsDecided());
    EXPECT_EQ(fx.view->decisionBar(), nullptr);
    // Decided, the line says what became of the originals, no longer asks.
    EXPECT_FALSE(fx.shows(test::text("video.repair.resultsHint")));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.original.decided", "0", "2"))));
    EXPECT_TRUE(fx.view->content()->findChildren<SelectCircle*>().isEmpty());
    EXPECT_EQ(fx.view->findChildren<VideoOriginalOutcomeText*>().size(), 2);
    ASSERT_NE(fx.view->primaryButton(), nullptr);
    // After the decision the main button leads out of the tool. The handler here only counts, so
    // the same view can go on to show that the way back to the list works as well.
    fx.view->primaryButton()->click();
    EXPECT_EQ(fx.backs, 1);
    fx.view->backToReviewButton()->click();
    EXPECT_EQ(fx.session->phase(), RepairPhase::review);
}

TEST(VideoRepairView, TheTextBesideTheRemovalCircleFlipsItToo) {
    test::TempDir dir;
    RepairFixture fx(twoRealVideos(dir.path()));
    ASSERT_TRUE(repairedAll(fx, dir.path()));
    auto ticks = fx.view->content()->findChildren<SelectCircle*>(QStringLiteral("video.original.delete"));
    // Circles and texts are both found in the order of the widget tree, so the same index in the
    // two lists means the same row.
    auto texts = fx.view->content()->findChildren<QLabel*>(QStringLiteral("video.original.delete.text"));
    ASSERT_EQ(ticks.size(), 2);
    ASSERT_EQ(texts.size(), 2);
    ASSERT_TRUE(ticks[1]->selected());
    // Clicked as a user would, through the window, so that what lies under
    // the pointer is what gets the click.
    QWidget* window = fx.view->window();
    window->resize(900, 700);
    // The window has to be shown and exposed before the clicks: windowHandle() gives null until
    // the native window exists.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto click = [&](QLabel* text, Qt::MouseButton button) {
        // A click on a QWindow takes window coordinates, so the label's centre is mapped up from
        // the label. Qt then picks the receiver, as it would for a real pointer.
        QTest::mouseClick(window->windowHandle(), button, {}, text->mapTo(window, text->rect().center()));
    };
    // The second row's text: only its own circle turns, and the count follows.
    click(texts[1], Qt::LeftButton);
    EXPECT_TRUE(ticks[0]->selected());
    EXPECT_FALSE(ticks[1]->selected());
    EXPECT_EQ(fx.view->decisionBar()->countText(), Paint::qs(L("video.original.deleteCount", "1")));
    // A second click on the same text must restore both the circle and the count, so the text
    // toggles and does not merely clear.
    click(texts[1], Qt::LeftButton);
    EXPECT_TRUE(ticks[1]->selected());
    EXPECT_EQ(fx.view->decisionBar()->countText(), Paint::qs(L("video.original.deleteCount", "2")));
    // A button other than the left one leaves it alone.
    click(texts[1], Qt::RightButton);
    EXPECT_TRUE(ticks[1]->selected());
}

// The bar stands at completed plus the current file's fraction, divided by the total: 3 files of 4
// and half of the next give 3.5 / 4 = 0.875. What would pass the end is held at 1, as 3.5 / 3 is,
// and a negative count at 0. A fraction that is not a number counts as 0, and a total of 0 must
// not lead to a division by zero.
TEST(VideoRepairProgressView, TheBarAtTheEdgesOfItsCounts) {
    struct Case {
        std::int64_t completed, total;
        double fraction, bar;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c : {Case{0, 0, 0, 0}, Case{0, 1, 0.5, 0.5}, Case{3, 3, 0.5, 1}, Case{3, 4, 0.5, 0.875},
                         Case{0, 0, 1.5, 1}, Case{0, 2, nan, 0}, Case{-1, 1, 0, 0}})
        EXPECT_DOUBLE_EQ(VideoRepairProgressView::overallFraction(c.completed, c.total, c.fraction), c.bar)
            << c.completed << "/" << c.total << " + " << c.fraction;
}

TEST(VideoRepairProgressView, AWalkWithNoFileInHandReadsAsPreparingWithoutATooltip) {
    test::uiApplication();
    VideoOperationProgress p;
    // Set beforehand to show that describing a walk clears it: how many files a walk will meet is
    // unknown until it ends, so no share can be given.
    p.fraction = 0.5;
    VideoRepairProgressView::describeDiscovery(p, VideoDiscoveryProgress{1234, 5, std::nullopt},
                                               "video.repair.progress.reading");
    EXPECT_FALSE(p.fraction);
    EXPECT_EQ(p.currentName, test::text("video.crop.progress.preparing"));
    EXPECT_TRUE(p.currentHelp.isEmpty());
    EXPECT_EQ(p.metric, Paint::qs(L("video.crop.progress.found", "5")));
    // Counts on the progress screens follow the language's grouping.
    EXPECT_EQ(p.detail, Paint::qs(L("video.crop.progress.filesChecked", "1,234")));
    // With no file and a total of 0 the item step still gives a definite bar at 0, unlike the walk
    // above, which gives none.
    VideoRepairProgressView::describeItem(p, 0, 0, 0, "video.repair.progress.checkingFile", "");
    EXPECT_EQ(p.currentName, test::text("video.crop.progress.preparing"));
    EXPECT_TRUE(p.currentHelp.isEmpty());
    ASSERT_TRUE(p.fraction);
    EXPECT_DOUBLE_EQ(*p.fraction, 0);
}

TEST(VideoRepairProgressView, FindingIsIndeterminateAndAStopShowsOneDisabledText) {
    RepairFixture fx(files("/videos", {"bad-a.mp4"}), true, true);
    // checked() cannot be used here: it waits for the session to become idle, which the gate
    // prevents on purpose. The test starts the search itself and waits only until the worker
    // stands at the gate.
    fx.answer = "/videos";
    ASSERT_TRUE(fx.session->chooseFolder());
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.gate->hasReached(1); }));
    auto* progress = qobject_cast<VideoRepairProgressView*>(fx.view->content());
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(fx.view->header()->backButton()->isEnabled());
    EXPECT_FALSE(fx.view->header()->chooseButton()->isVisibleTo(fx.view.get()));
    // This is a copy of what the screen shows, so it has to be fetched again after the click on
    // Stop.
    VideoOperationProgress p = progress->view()->progress();
    EXPECT_EQ(p.activeStep, 0);
    EXPECT_FALSE(p.fraction);
    // While the search runs, the folder stands in for the current file: its last component as the
    // name and the full path as the tooltip.
    EXPECT_EQ(p.currentName, QStringLiteral("videos"));
    EXPECT_EQ(p.currentHelp, QStringLiteral("/videos"));
    EXPECT_EQ(p.title, test::text("video.repair.finding"));
    EXPECT_FALSE(p.stopDisabled);
    // No events are pumped between this click and the checks, so the stopping text and the
    // disabled button must appear at once, even though the worker is still held.
    progress->view()->stopButton()->click();
    p = progress->view()->progress();
    EXPECT_EQ(p.title, test::text("video.repair.progress.stoppingFind"));
    EXPECT_EQ(p.stopTitle, p.title);
    EXPECT_TRUE(p.stopDisabled);
    EXPECT_FALSE(progress->view()->stopButton()->isEnabled());
    // Only now can the worker return, and the session must become idle before the fixture is taken
    // down.
    fx.gate->open(1);
    ASSERT_TRUE(fx.settle());
}

// A folder crop over fakes: the folder's files are analysed by name ("bars"
// gets a crop, "plain" none, "broken" fails), exports write a small copy.
struct CropFixture {
    // Declared first and thus removed last, after the session and the pool that use the files in
    // it.
    test::TempDir dir;
    QThreadPool pool;
    std::unique_ptr<VideoCropBatchSession> session;
    std::unique_ptr<VideoCropBatchView> view;
    // The videos for which the view asked for an editor, in order, including edits that were
    // cancelled later.
    std::vector<fs::path> edited;

    // Lets tests list literals; the constructor below takes a vector, which a test can fill in a
    // loop.
    explicit CropFixture(std::initializer_list<const char*> names)
        : CropFixture(std::vector<std::string>(names.begin(), names.end())) {}
    explicit CropFixture(const std::vector<std::string>& names) {
        test::uiApplication();
        pool.setMaxThreadCount(2);
        fs::create_directories(folder());
        // Unlike in the repair fixture the files are real, since the fake discoverer lists the
        // folder on disk.
        for (const auto& name : names) writeFile(folder() / name, name);
        VideoCropBatchSession::Engines engines;
        engines.folderPicker = [this] { return std::optional<fs::path>(folder()); };
        engines.discoverer = [](const fs::path& root, const VideoRepairEngine::DiscoveryProgress&, std::stop_token) {
            VideoRepairDiscovery found;
            for (const auto& e : fs::directory_iterator(root)) found.files.push_back(e.path());
            // directory_iterator promises no order. Sorting makes the first candidate and the
            // first circle the first name, which tests that use an index rely on.
            std::ranges::sort(found.files);
            return std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>(found);
        };
        engines.analyzer = [](const fs::path& file,
                              std::stop_token) -> std::expected<VideoCropAnalysis, VideoCropError> {
            // The parts of a name combine: "bars-still-1.mp4" has both a crop and a frame, and
            // "logo" anywhere marks overlays on the border. A name that starts with "broken" fails
            // before any other part is looked at.
            const std::string name = file.filename().string();
            if (name.starts_with("broken"))
                return std::unexpected(VideoCropError::of(VideoCropError::Kind::unsupported));
            std::optional<VideoCropInsets> bars;
            // The third and fourth values are the top and bottom insets as shares of the height;
            // the first two, for the sides, stay 0.
            if (name.starts_with("bars")) bars = VideoCropInsets{0, 0, 0.13, 0.13};
            // A "still" video comes with its analysed frame: a red picture.
            std::optional<Image> still;
            if (name.contains("still")) still = Image{4, 2, std::vector<std::uint8_t>(4 * 2 * 3, 0)};
            // The buffer holds three bytes a pixel, red first, all zero at the start. Setting
            // every third byte to 255 turns the whole frame red, which cannot be mistaken for the
            // blue picture of a test's loader.
            if (still)
                for (std::size_t i = 0; i < still->rgb.size(); i += 3) still->rgb[i] = 255;
            return VideoCropAnalysis{{1920, 1080}, 2, bars, std::move(still), name.contains("logo")};
        };
        // Reports completion and writes a few bytes, so the export leaves a real file at the
        // destination without any encoding. The handler is checked first because an empty
        // std::function throws when called.
        engines.exporter = [](const fs::path&, const fs::path& destination, const VideoCropInsets&,
                              const std::function<void(double)>& progress, std::stop_token) {
            if (progress) progress(1.0);
            writeFile(destination, "cropped");
            return std::expected<void, VideoCropError>();
        };
        engines.replacementValidator = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
        // Claims success without moving the file; the screen's account of what was deleted rests
        // on this answer.
        engines.trasher = [](const fs::path&) -> std::expected<void, Error> { return {}; };
        engines.track = [](AnalyticsEvent, AnalyticsParameters) {};
        session = std::make_unique<VideoCropBatchSession>(pool, std::move(engines));
        view = std::make_unique<VideoCropBatchView>(
            *session, [] {},
            [this](const VideoCropCandidate& candidate, std::function<void(const VideoCropInsets&)> onConfirm,
                   QWidget* parent) {
                // Runs when the view opens an editor. The editor starts from the candidate's
                // present region, so an earlier edit is what the user sees again, and the confirm
                // handler is passed on so that the result returns to the list.
                edited.push_back(candidate.url);
                auto editor = std::make_unique<VideoCropSession>(pool, candidate.url, candidate.analysis,
                                                                 candidate.insets, VideoCropSession::Engines{});
                return new VideoCropEditor(std::move(editor), std::move(onConfirm), {}, {}, parent);
            },
            [](const fs::path&) {});
        view->resize(1000, 700);
    }
    // The view holds a reference to the session, and the session one to the pool, so they are
    // released in that order. Draining the pool comes before the temporary folder is removed.
    ~CropFixture() {
        view.reset();
        session.reset();
        pool.waitForDone();
    }
    fs::path folder() const { return dir / "videos"; }
    // Goes through the header's button as a user would, so the view must exist. If the click
    // started nothing, the wait ends at once and the check of the phase gives false.
    bool scanned() {
        view->header()->chooseButton()->click();
        return test::processEventsUntil([&] { return !session->isBusy(); }) && session->phase() == CropPhase::review;
    }
    bool shows(const QString& text) const {
        for (auto* label : view->findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    }
};

// The review's pictures come from the session's loader, made on the pool
// from the analysed frame, and appear when they arrive; a rebuild of the
// list asks for none of them again.
TEST(VideoCropBatchView, ThumbnailsArriveThroughTheSessionsLoader) {
    CropFixture fx({"bars-still-1.mp4", "bars-still-2.mp4"});
    struct Call {
        fs::path video;
        bool hadFrame = false;
        bool onMainThread = false;
    };
    // Shared ownership is needed: the loader is kept by the fixture's session, which is destroyed
    // after the locals declared below it, and it may be called from pool threads.
    auto calls = std::make_shared<std::vector<Call>>();
    auto mutex = std::make_shared<std::mutex>();
    QThread* main = QThread::currentThread();
    fx.session->thumbnails().setLoader(
        [calls, mutex, main](const fs::path& video, std::shared_ptr<const Image> frame, int maxPixel) {
            {
                // The lock covers only the record. What was seen is noted here and judged later on
                // the test's own thread.
                const std::lock_guard lock(*mutex);
                calls->push_back({video, frame != nullptr, QThread::currentThread() == main});
            }
            // Twice as wide as high and blue in every pixel, for whatever size is asked.
            Image blue{maxPixel, maxPixel / 2, {}};
            for (int i = 0; i < blue.width * blue.height; ++i) blue.rgb.insert(blue.rgb.end(), {0, 0, 255});
            return std::optional<Image>(std::move(blue));
        });
    ASSERT_TRUE(fx.scanned());
    // Looked up on each call, because a rebuilt list has new thumbnails and pointers from before
    // would be stale.
    const auto thumbs = [&] { return fx.view->content()->findChildren<VideoCropThumbnail*>(); };
    ASSERT_EQ(thumbs().size(), 2);
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return std::ranges::all_of(thumbs(), [](VideoCropThumbnail* t) { return !t->frame().isNull(); }); }));
    // Blue is the loader's colour, while the analysed frame is red, so the picture shown must have
    // come through the loader.
    for (VideoCropThumbnail* t : thumbs()) EXPECT_EQ(t->frame().pixelColor(1, 1), QColor(0, 0, 255));
    {
        // The lock is given up at the end of this block. Held on to, it would block a further
        // loader call, and the wait for the pool below would never end.
        const std::lock_guard lock(*mutex);
        ASSERT_EQ(calls->size(), 2u);
        for (const auto& call : *calls) {
            EXPECT_FALSE(call.onMainThread) << call.video;
            EXPECT_TRUE(call.hadFrame) << call.video;
        }
    }
    // A candidate's new crop rebuilds the list; its pictures are at hand.
    fx.session->updateRegion(fx.folder() / "bars-still-1.mp4", VideoCropInsets{0, 0, 0.1, 0.1});
    QCoreApplication::processEvents();
    // Checked before the pool is waited for: the rebuilt rows must have their pictures already and
    // not go blank until a reload.
    for (VideoCropThumbnail* t : thumbs()) EXPECT_FALSE(t->frame().isNull());
    // Lets any further request run to its end, so that the count of 2 is final and not merely
    // early.
    fx.pool.waitForDone();
    QCoreApplication::processEvents();
    const std::lock_guard lock(*mutex);
    EXPECT_EQ(calls->size(), 2u);
}

TEST(VideoCropBatchView, ReviewCountsCandidatesSkippedAndFailedAndFollowsTheTicks) {
    // Three videos with bars, two without and one that fails, which gives the counts 3, 2 and 1
    // below. Only one name holds "logo", enough for both the notice on the list and the line on
    // its row.
    CropFixture fx({"bars-1.mp4", "bars-2-logo.mp4", "bars-3.mp4", "plain-1.mp4", "plain-2.mp4", "broken.mp4"});
    ASSERT_TRUE(fx.scanned());
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.batchSummary", "3"))));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.skipped", "2"))));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.scanFailures", "1"))));
    // An inset of 0.13 on 1080 lines is 140.4, so the kept part runs from 140.4 to 939.6. The 800
    // expected here is what lies between the even lines just outside, 140 and 940.
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.dimensions", "1920 × 1080", "1920 × 800"))));
    // One notice for the review, one line on the candidate with overlays.
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.borderOverlaysSummary"))));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.borderOverlays"))));
    auto* failures = fx.view->findChild<VideoDisclosure*>(QStringLiteral("video.crop.failures"));
    ASSERT_NE(failures, nullptr);
    EXPECT_FALSE(failures->expanded());
    // The body of a closed group is not built yet, so the failure's text can be searched for only
    // after opening it.
    failures->setExpanded(true);
    EXPECT_TRUE(fx.shows(Paint::qs("broken.mp4 — " + VideoCropError::of(VideoCropError::Kind::unsupported).message())));

    EXPECT_EQ(fx.view->selectedLabel()->text(), Paint::qs(L("video.crop.selected", "3")));
    EXPECT_EQ(fx.view->selectAllButton()->text(), test::text("video.crop.deselectAll"));
    EXPECT_TRUE(fx.view->primaryButton()->isEnabled());
    // All candidates start selected, so the one button first deselects everything and then changes
    // its own text to offer the opposite.
    fx.view->selectAllButton()->click();
    EXPECT_EQ(fx.view->selectedLabel()->text(), Paint::qs(L("video.crop.selected", "0")));
    EXPECT_FALSE(fx.view->primaryButton()->isEnabled());
    EXPECT_EQ(fx.view->selectAllButton()->text(), test::text("video.crop.selectAll"));
    fx.view->selectAllButton()->click();
    EXPECT_EQ(fx.view->selectedLabel()->text(), Paint::qs(L("video.crop.selected", "3")));
}

// Before any folder is chosen each tool's page says what choosing one does
// and offers the button that does it; the page is never left blank.
TEST(VideoFolderTools, BeforeAFolderIsChosenThePageSaysWhatChoosingDoesAndItsButtonChooses) {
    // Gives null both when the idle page is gone and when it has no button; the last check of the
    // test uses this to show that the page was replaced.
    const auto idleButton = [](QWidget& view) {
        auto* page = view.findChild<QWidget*>(QStringLiteral("video.tool.idle"));
        return page == nullptr ? nullptr : page->findChild<QAbstractButton*>(QStringLiteral("video.tool.chooseFolder"));
    };
    {
        RepairFixture fx({});
        EXPECT_TRUE(fx.shows(test::text("video.repair.idle")));
        // The prompt is shown whole, on as many lines as it wraps to.
        fx.view->show();
        // The layout has to run first: until then the label's width, and with it the height needed
        // for that width, says nothing about the screen.
        QCoreApplication::processEvents();
        for (auto* label : fx.view->findChildren<QLabel*>()) {
            if (label->text() == test::text("video.repair.idle")) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            }
        }
        EXPECT_TRUE(fx.view->header()->introLabel()->isVisibleTo(fx.view.get()));
        QAbstractButton* choose = idleButton(*fx.view);
        ASSERT_NE(choose, nullptr);
        EXPECT_EQ(choose->text(), test::text("video.repair.choose"));
        // No answer is set, so this panel is dismissed; the test is content that the button asked
        // exactly once.
        choose->click();
        EXPECT_EQ(fx.asked.size(), 1U);
    }
    CropFixture fx({"bars-1.mp4"});
    EXPECT_TRUE(fx.shows(test::text("video.crop.idle")));
    EXPECT_EQ(fx.view->header()->introLabel()->text(), test::text("video.crop.intro"));
    EXPECT_TRUE(fx.view->header()->introLabel()->isVisibleTo(fx.view.get()));
    QAbstractButton* choose = idleButton(*fx.view);
    ASSERT_NE(choose, nullptr);
    // The crop fixture's picker does answer, so this click leads through a whole scan to the list.
    choose->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return !fx.session->isBusy(); }));
    EXPECT_EQ(fx.session->phase(), CropPhase::review);
    EXPECT_EQ(idleButton(*fx.view), nullptr);
}

TEST(VideoCropBatchView, AnEmptyFolderAndAFolderWithoutBarsAreToldApart) {
    {
        CropFixture fx({});
        ASSERT_TRUE(fx.scanned());
        EXPECT_TRUE(fx.shows(test::text("video.crop.noVideos")));
        // With no candidate there is nothing to select and the button is absent, while the
        // selected count stays on screen at 0.
        EXPECT_EQ(fx.view->selectAllButton(), nullptr);
        EXPECT_EQ(fx.view->selectedLabel()->text(), Paint::qs(L("video.crop.selected", "0")));
        EXPECT_FALSE(fx.view->primaryButton()->isEnabled());
    }
    {
        CropFixture fx({"plain-1.mp4"});
        ASSERT_TRUE(fx.scanned());
        EXPECT_TRUE(fx.shows(test::text("video.crop.noCandidates")));
        EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.skipped", "1"))));
    }
    // Folders that could not be read may hold videos with bars: neither
    // "no videos" nor "none has bars" is said of them.
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{}, std::vector<std::string>{"plain-1.mp4"}}) {
        CropFixture fx(names);
        // Replaces the engine on the finished session, which must happen before scanned() starts
        // the search. The files are still those on disk; only the 2 unreadable locations are
        // added.
        fx.session->engines.discoverer = [](const fs::path& root, const VideoRepairEngine::DiscoveryProgress&,
                                            std::stop_token) {
            VideoRepairDiscovery found;
            for (const auto& e : fs::directory_iterator(root)) found.files.push_back(e.path());
            found.unreadableLocations = 2;
            return std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>(found);
        };
        ASSERT_TRUE(fx.scanned());
        EXPECT_TRUE(fx.shows(Paint::qs(L("video.repair.unreadableFolders", "2"))));
        // The folder is empty in one round and holds a video without bars in the other, so each of
        // these two texts would fit one round if the unreadable folders were ignored.
        EXPECT_FALSE(fx.shows(test::text("video.crop.noVideos"))) << names.size();
        EXPECT_FALSE(fx.shows(test::text("video.crop.noCandidates"))) << names.size();
    }
}

TEST(VideoCropBatchView, AConfirmedEditChangesTheRowAndACancelledOneNothing) {
    CropFixture fx({"bars-1.mp4"});
    ASSERT_TRUE(fx.scanned());
    const fs::path url = fx.folder() / "bars-1.mp4";
    fx.view->edit(url);
    ASSERT_NE(fx.view->editor(), nullptr);
    // Closing the editor this way must not call the confirm handler, so the candidate keeps the
    // 0.13 that the analyser suggested.
    fx.view->editor()->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.session->candidates()[0].insets, (VideoCropInsets{0, 0, 0.13, 0.13}));

    fx.view->edit(url);
    VideoCropEditor* editor = fx.view->editor();
    ASSERT_NE(editor, nullptr);
    // The sliders count in thousandths, so 200 means 0.2 of the height. That is 216 of 1080 lines
    // at the top and again at the bottom, which leaves the 648 looked for below.
    editor->slider(Edge::top)->setValue(200);
    editor->slider(Edge::bottom)->setValue(200);
    editor->mainButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.session->candidates()[0].insets, (VideoCropInsets{0, 0, 0.2, 0.2}));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.dimensions", "1920 × 1080", "1920 × 648"))));
    EXPECT_EQ(fx.edited.size(), 2U);
}

TEST(VideoCropBatchView, CompletionOfFourWithOneFailureAndItsDecision) {
    CropFixture fx({"bars-1.mp4", "bars-2.mp4", "bars-3.mp4", "bars-4.mp4"});
    // Replaced before the scan and the export, and failing for one file by name, so the outcome
    // does not depend on which export runs first.
    fx.session->engines.exporter = [](const fs::path& source, const fs::path& destination, const VideoCropInsets&,
                                      const std::function<void(double)>&,
                                      std::stop_token) -> std::expected<void, VideoCropError> {
        if (source.filename() == "bars-2.mp4")
            return std::unexpected(VideoCropError::of(VideoCropError::Kind::validation));
        writeFile(destination, "cropped");
        return {};
    };
    ASSERT_TRUE(fx.scanned());
    fx.view->primaryButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return !fx.session->isBusy(); }));
    ASSERT_EQ(fx.session->phase(), CropPhase::done);
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.crop.batchDone", "3", "1"))));
    EXPECT_TRUE(fx.shows(test::text("video.crop.resultsHint")));
    // Comparing needs an original and its copy, so only the three successful crops offer it.
    EXPECT_EQ(fx.view->content()->findChildren<QAbstractButton*>(QStringLiteral("video.compare.play")).size(), 3);
    auto ticks = fx.view->content()->findChildren<SelectCircle*>(QStringLiteral("video.original.delete"));
    ASSERT_EQ(ticks.size(), 3);
    for (auto* box : ticks) EXPECT_TRUE(box->selected());
    ASSERT_NE(fx.view->decisionBar(), nullptr);
    EXPECT_EQ(fx.view->decisionBar()->countText(), Paint::qs(L("video.original.deleteCount", "3")));
    // Unmarks the first original, which leaves 2 to delete and 1 to keep; the summary after the
    // decision must show just these numbers.
    ticks[0]->click();
    EXPECT_EQ(fx.view->decisionBar()->countText(), Paint::qs(L("video.original.deleteCount", "2")));
    fx.view->decisionBar()->deleteButton()->click();
    ASSERT_TRUE(fx.session->originalsDecided());
    EXPECT_FALSE(fx.shows(test::text("video.crop.resultsHint")));
    EXPECT_TRUE(fx.shows(Paint::qs(L("video.original.decided", "2", "1"))));
    // The trashed originals lose their compare button; the kept one keeps it.
    EXPECT_EQ(fx.view->content()->findChildren<QAbstractButton*>(QStringLiteral("video.compare.play")).size(), 1);
    EXPECT_EQ(fx.view->decisionBar(), nullptr);
    EXPECT_NE(fx.view->backToReviewButton(), nullptr);
}

// Shows the review's list to its end: the rows there are made as they come
// into view. Gives the list.
LazyColumn* scrollToEnd(QWidget& view) {
    view.show();
    // The layout must have run before the scroll bar has a range; until then its maximum would not
    // lead to the last row.
    QCoreApplication::processEvents();
    auto* column = view.findChild<LazyColumn*>();
    auto* scroll = view.findChild<QScrollArea*>();
    if (column == nullptr || scroll == nullptr) return nullptr;
    // A made row may differ from its placeholder and move the end further.
    for (int i = 0; i < 20 && column->row(column->count() - 1) == nullptr; ++i) {
        // The maximum is read anew each round because rows built on the way change the height.
        // After 20 rounds the loop gives up, so the caller still has to check that the last row
        // exists.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    return column;
}

TEST(VideoToolReviews, AFolderOfThousandsMakesOnlyTheRowsInSightAndTheRestAsTheyComeIntoView) {
    constexpr int kCount = 3000;
    {
        std::vector<fs::path> found;
        for (int i = 0; i < kCount; ++i) found.push_back(fs::path("/videos") / ("bad-" + std::to_string(i) + ".mp4"));
        RepairFixture fx(found);
        // The review opens on a checked folder; the progress screen of the
        // check is another screen's matter.
        fx.view.reset();
        // Works with the view gone, since checked() speaks to the session alone. The view made
        // below then has to build its list from the finished state and not from signals.
        ASSERT_TRUE(fx.checked());
        fx.view = std::make_unique<VideoRepairView>(
            *fx.session, [] {}, [](const fs::path&) {});
        fx.view->resize(1000, 700);
        auto* column = fx.view->content()->findChild<LazyColumn*>();
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->count(), kCount);
        // The limit of 100 is deliberately loose against 3000 rows: it allows for fonts and some
        // rows beyond the edge, yet fails as soon as the whole list is built.
        EXPECT_LT(fx.view->content()->findChildren<SelectCircle*>().size(), 100);
        ASSERT_EQ(scrollToEnd(*fx.view), column);
        ASSERT_NE(column->row(kCount - 1), nullptr);
        // Jumping to the end must not build the rows in between, so the number built stays small
        // even after the scroll.
        EXPECT_LT(column->builtCount(), 100);
        // A row made late follows the session like the first ones.
        auto* last = column->row(kCount - 1)->findChild<SelectCircle*>();
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(last->selected());
        EXPECT_EQ(last->accessibleName(), QStringLiteral("bad-2999.mp4"));
        // Checks both directions on a late row: the click reaches the session, and the session's
        // own change comes back to the circle. This also restores the full selection for the run
        // below.
        last->click();
        EXPECT_FALSE(fx.session->selected().contains(found.back()));
        fx.session->setSelected(found.back(), true);
        EXPECT_TRUE(last->selected());

        // The completion of a run over all of them lists its results the same way.
        fx.view.reset();
        // Started on the session without a view, and all 3000 repairs only report success, because
        // the folder "/videos" is a made-up path.
        fx.session->repairSelected();
        ASSERT_TRUE(fx.settle());
        ASSERT_EQ(fx.session->phase(), RepairPhase::done);
        fx.view = std::make_unique<VideoRepairView>(
            *fx.session, [] {}, [](const fs::path&) {});
        fx.view->resize(1000, 700);
        auto* results = fx.view->content()->findChild<LazyColumn*>();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->count(), kCount);
        EXPECT_LT(results->builtCount(), 100);
    }
    {
        std::vector<std::string> names;
        for (int i = 0; i < kCount; ++i) names.push_back("bars-" + std::to_string(i) + ".mp4");
        CropFixture fx(names);
        fx.view.reset();
        // The session is asked directly because scanned() needs the view's button, and the view
        // was released above.
        ASSERT_TRUE(fx.session->chooseFolder());
        ASSERT_TRUE(test::processEventsUntil([&] { return !fx.session->isBusy(); }));
        ASSERT_EQ(fx.session->phase(), CropPhase::review);
        fx.view = std::make_unique<VideoCropBatchView>(*fx.session, [] {});
        fx.view->resize(1000, 700);
        auto* column = fx.view->content()->findChild<LazyColumn*>();
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->count(), kCount);
        EXPECT_LT(fx.view->content()->findChildren<VideoCropThumbnail*>().size(), 100);
        ASSERT_EQ(scrollToEnd(*fx.view), column);
        ASSERT_NE(column->row(kCount - 1), nullptr);
        EXPECT_LT(column->builtCount(), 100);
        fx.view->selectAllButton()->click();  // deselects all, the late rows too
        EXPECT_FALSE(column->row(kCount - 1)->findChild<SelectCircle*>()->selected());
    }
}

TEST(VideoDisclosure, TheWholeTitleRowAndSpaceOrReturnOpenAndCloseIt) {
    test::uiApplication();
    auto* label = new QLabel(QStringLiteral("A title long enough to be clicked well away from the arrow"));
    // Counts how often the body is made, which tells building once from building again on each
    // opening.
    int made = 0;
    VideoDisclosure group(
        label,
        [&made] {
            ++made;
            return new QLabel(QStringLiteral("Body"));
        },
        false);
    group.resize(600, 200);
    group.show();
    QCoreApplication::processEvents();
    QAbstractButton* row = group.toggleButton();
    // A point 4 pixels inside the label's right end, far from the arrow, given in the row's
    // coordinates because the click is sent to the row.
    const QPoint farRight = label->mapTo(row, QPoint(label->width() - 4, label->height() / 2));
    QTest::mouseClick(row, Qt::LeftButton, {}, farRight);
    EXPECT_TRUE(group.expanded());
    EXPECT_EQ(made, 1);
    QTest::mouseClick(row, Qt::LeftButton, {}, farRight);
    EXPECT_FALSE(group.expanded());
    row->setFocus();
    // The group is closed at this point, so Space opens it, Return closes it and Enter, the key of
    // the number pad, opens it again. Each key is compared with the state just before it.
    for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        const bool before = group.expanded();
        QTest::keyClick(row, key);
        EXPECT_NE(group.expanded(), before) << key;
    }
    EXPECT_EQ(made, 1);  // made once, then only shown and hidden
}

TEST(VideoProgressPacer, CountsWaitForTheNextTickAStateChangeGoesAtOnceAndTheLastAlwaysArrives) {
    test::uiApplication();
    QObject owner;
    std::vector<VideoOperationProgress> applied;
    VideoProgressPacer pacer([&applied](VideoOperationProgress p) { applied.push_back(std::move(p)); }, &owner);
    // Builds updates that differ only in their count or in the stop flag, so whether one is passed
    // on at once or held back depends on just that difference.
    auto at = [](int files, bool stopping = false) {
        VideoOperationProgress p;
        p.activeStep = 1;
        p.detail = QString::number(files);
        p.stopDisabled = stopping;
        return p;
    };
    // 2001 offers in a row without the event loop running between them. The first goes through at
    // once, and nearly all the others must be merged.
    for (int i = 0; i <= 2000; ++i) pacer.offer(at(i));
    // A slow machine may let a tick or two pass during the loop, not more.
    ASSERT_FALSE(applied.empty());
    EXPECT_LT(applied.size(), 100U);
    EXPECT_EQ(applied.front().detail, QStringLiteral("0"));
    pacer.offer(at(2001, true));  // the stop was asked for
    // A changed stop flag skips the wait, and with it goes the newest count: 2001 is shown
    // although 2000 may still have been held back.
    EXPECT_EQ(applied.back().detail, QStringLiteral("2001"));
    EXPECT_TRUE(applied.back().stopDisabled);
    pacer.offer(at(2002, true));
    // The stop flag is the same as before, so this count waits. No further offer follows, so it
    // has to arrive by itself once events run.
    ASSERT_TRUE(test::processEventsUntil([&] { return applied.back().detail == QStringLiteral("2002"); }));
}

TEST(VideoCropProgressView, CountsAndTheBarAtTheirEdges) {
    CropFixture fx({"bars-1.mp4"});
    auto gate = std::make_shared<test::Gate>();
    // Ignores the stop token on purpose: the file is analysed to its end even after Stop was
    // clicked, and the session must still report the scan as stopped.
    fx.session->engines.analyzer = [gate](const fs::path&,
                                          std::stop_token) -> std::expected<VideoCropAnalysis, VideoCropError> {
        gate->arrive(1);
        return VideoCropAnalysis{{1920, 1080}, 2, VideoCropInsets{0, 0, 0.13, 0.13}, std::nullopt, false};
    };
    fx.view->header()->chooseButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(1); }));
    auto* progress = qobject_cast<VideoCropProgressView*>(fx.view->content());
    ASSERT_NE(progress, nullptr);
    // The file in hand is shown by the next of the screen's few updates a
    // second.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return progress->view()->progress().currentName == QStringLiteral("bars-1.mp4"); }));
    VideoOperationProgress p = progress->view()->progress();
    EXPECT_EQ(p.activeStep, 1);
    // The only file is still being analysed, hence 0 of 1 checked, no suggestions yet and a bar
    // that is definite but stands at 0.
    EXPECT_EQ(p.metric, Paint::qs(L("video.crop.progress.checked", "0", "1")));
    EXPECT_EQ(p.detail, Paint::qs(L("video.crop.progress.suggestions", "0")));
    ASSERT_TRUE(p.fraction);
    EXPECT_DOUBLE_EQ(*p.fraction, 0);
    EXPECT_EQ(p.currentName, Paint::qs("bars-1.mp4"));
    // The new title is expected with no events pumped in between, so a stop must not wait for the
    // next paced update.
    progress->view()->stopButton()->click();
    p = progress->view()->progress();
    EXPECT_EQ(p.title, test::text("video.crop.progress.stopping"));
    EXPECT_EQ(p.stopTitle, p.title);
    EXPECT_TRUE(p.stopDisabled);
    // The session leaves its busy state only after the held analysis has returned.
    gate->openAll();
    ASSERT_TRUE(test::processEventsUntil([&] { return !fx.session->isBusy(); }));
    EXPECT_TRUE(fx.session->stopped());
    EXPECT_TRUE(fx.shows(test::text("video.crop.scanStopped")));
}

// An editor over an analysed 1920 × 1080 video with a fake player.
struct EditorFixture {
    QThreadPool pool;
    std::unique_ptr<VideoCropEditor> editor;
    // Owned by the editor and valid only while it lives. It stays null until the editor asks for a
    // player, so tests check it before use.
    test::FakeMediaPlayer* player = nullptr;
    // The regions handed to the confirm handler, one entry for each call, so a double call would
    // be noticed.
    std::vector<VideoCropInsets> confirmed;

    explicit EditorFixture(VideoCropInsets insets, std::optional<VideoCropInsets> suggestion = std::nullopt,
                           VideoCropSize display = {1920, 1080}, bool confirmMode = true) {
        test::uiApplication();
        auto session = std::make_unique<VideoCropSession>(
            pool, "/videos/clip.mp4", VideoCropAnalysis{display, 4, suggestion, std::nullopt, false}, insets,
            VideoCropSession::Engines{});
        // Left empty when `confirmMode` is false. An editor without a confirm handler offers to
        // write a copy instead, as the tests with an exporter show.
        VideoCropEditor::ConfirmHandler handler;
        if (confirmMode) handler = [this](const VideoCropInsets& i) { confirmed.push_back(i); };
        editor = std::make_unique<VideoCropEditor>(
            std::move(session), handler,
            [this](const fs::path&) -> std::unique_ptr<MediaPlayer> {
                auto made = std::make_unique<test::FakeMediaPlayer>(4.0);
                player = made.get();
                return made;
            },
            [](const fs::path&) {});
    }
    // The editor owns a session built on the pool, so it is destroyed before the pool is drained.
    ~EditorFixture() {
        editor.reset();
        pool.waitForDone();
    }
};

TEST(VideoCropEditor, SliderBoundsFollowTheOppositeEdge) {
    // The limit is 0.85 less the opposite inset, but at least 0.01: 0.85 - 0.30 = 0.55, while 0.85
    // and 0.95 both end at 0.01. An opposite edge at 0 leaves the full 0.85, so a slider alone
    // cannot remove the whole picture.
    EXPECT_DOUBLE_EQ(VideoCropEditor::sliderMaximum(0.30), 0.55);
    EXPECT_DOUBLE_EQ(VideoCropEditor::sliderMaximum(0.85), 0.01);
    EXPECT_DOUBLE_EQ(VideoCropEditor::sliderMaximum(0.95), 0.01);
    EXPECT_DOUBLE_EQ(VideoCropEditor::sliderMaximum(0), 0.85);

    EditorFixture fx({0, 0, 0.1, 0.30});
    // In thousandths: the top is bounded by the bottom's 0.30 and gets 550, the bottom by the
    // top's 0.1 and gets 750. Left faces an uncropped right side and keeps 850.
    EXPECT_EQ(fx.editor->slider(Edge::top)->maximum(), 550);
    EXPECT_EQ(fx.editor->slider(Edge::bottom)->maximum(), 750);
    EXPECT_EQ(fx.editor->slider(Edge::left)->maximum(), 850);
    fx.editor->slider(Edge::bottom)->setValue(700);
    EXPECT_DOUBLE_EQ(fx.editor->session().insets().bottom, 0.7);
    EXPECT_EQ(fx.editor->slider(Edge::top)->maximum(), 150);
    // The far end of the range: 850 - 750 leaves the top a maximum of 100, exactly where it
    // stands, so its own value need not change.
    fx.editor->slider(Edge::bottom)->setValue(750);
    EXPECT_EQ(fx.editor->slider(Edge::top)->maximum(), 100);
    // A region handed over beyond a slider's range is kept until that slider
    // moves.
    EditorFixture wide({0, 0, 0.5, 0.5});
    // With 0.5 opposite, a slider's range ends at 0.35 and it cannot stand at 0.5. Both the
    // session and the label must therefore keep the value handed over and not the slider's.
    EXPECT_DOUBLE_EQ(wide.editor->session().insets().top, 0.5);
    EXPECT_EQ(wide.editor->valueLabel(Edge::top)->text(), QStringLiteral("50.0%"));
}

TEST(VideoCropEditor, PercentTextHasOneDecimalAndAPointInEveryLanguage) {
    // Some of these languages write a decimal comma, so a number formatted by locale would fail
    // here. 0.1234 is 12.34 percent and loses its second decimal; 0.0004 is 0.04 percent and shows
    // as 0.0.
    for (const char* code : {"en", "de", "fr", "ru"}) {
        LocalizationManager::setCurrentCode(code);
        EXPECT_EQ(VideoCropEditor::percentText(0.125), QStringLiteral("12.5%")) << code;
        EXPECT_EQ(VideoCropEditor::percentText(0.1234), QStringLiteral("12.3%")) << code;
        EXPECT_EQ(VideoCropEditor::percentText(0.0004), QStringLiteral("0.0%")) << code;
    }
    // The language is shared by the whole process, so it is set back for tests that expect English
    // grouping such as "1,234".
    LocalizationManager::setCurrentCode("en");
    // Fractions are cut off and not rounded: 1920.9 still reads 1920.
    EXPECT_EQ(VideoCropEditor::dimensionsText({1920.9, 1080.2}), QStringLiteral("1920 × 1080"));
}

TEST(VideoCropEditor, OutlineGeometryInThePreviewBox) {
    const QSizeF box(538, 310);
    // The width limits this fit: 538 × 9 / 16 = 302.625, and the 7.375 left of 310 is split into
    // 3.6875 above and below.
    const QRectF landscape = VideoCropFrame::fitted(box, {1920, 1080});
    EXPECT_DOUBLE_EQ(landscape.width(), 538);
    EXPECT_DOUBLE_EQ(landscape.height(), 302.625);
    EXPECT_DOUBLE_EQ(landscape.y(), 3.6875);
    const QRectF outline = VideoCropFrame::outline(box, {1920, 1080}, {0, 134, 1920, 812});
    EXPECT_DOUBLE_EQ(outline.width(), 538);
    EXPECT_NEAR(outline.height(), 227.53, 0.005);
    EXPECT_DOUBLE_EQ(outline.center().x(), 269);
    EXPECT_NEAR(outline.center().y(), 155, 1e-9);
    // Here the height limits the fit: 310 × 9 / 16 = 174.375 wide, with half of the remaining
    // 363.625 on each side.
    const QRectF portrait = VideoCropFrame::fitted(box, {1080, 1920});
    EXPECT_DOUBLE_EQ(portrait.width(), 174.375);
    EXPECT_DOUBLE_EQ(portrait.x(), 181.8125);
    // The thumbnail's frame.
    const QRectF thumb = VideoCropFrame::fitted({144, 94}, {1920, 1080});
    EXPECT_DOUBLE_EQ(thumb.height(), 81);
    EXPECT_DOUBLE_EQ(thumb.y(), 6.5);
    EXPECT_NEAR(VideoCropFrame::fitted({144, 94}, {1080, 1920}).width(), 52.875, 1e-9);

    // The editor's preview draws the outline while the crop is off and
    // follows the sliders at once, from the player's frames.
    EditorFixture fx({0, 0, 0.125, 0.125});
    fx.editor->show();
    ASSERT_NE(fx.player, nullptr);
    VideoCropPreview* preview = fx.editor->preview();
    preview->resize(538, 310);
    // 302 rows instead of 302.625, since a frame has whole pixels; the outline checked next is
    // still worked out from the video's true shape.
    QImage red(538, 302, QImage::Format_RGB32);
    red.fill(Qt::red);
    fx.player->setFrame(red);
    auto drawn = preview->outlineRect();
    ASSERT_TRUE(drawn);
    EXPECT_DOUBLE_EQ(drawn->height(), 812.0 / 1080 * 302.625);
    fx.editor->slider(Edge::top)->setValue(0);
    fx.editor->slider(Edge::bottom)->setValue(0);
    EXPECT_FALSE(preview->outlineRect());  // nothing cropped, nothing drawn
    EXPECT_FALSE(fx.editor->mainButton()->isEnabled());
    EXPECT_EQ(fx.editor->sizeLabel()->text(), Paint::qs(L("video.crop.dimensions", "1920 × 1080", "1920 × 1080")));
    // Cropping a quarter off the bottom puts row 100 well inside the kept part, so the grab below
    // must show the frame's own red there, not dimmed.
    fx.editor->slider(Edge::bottom)->setValue(250);
    ASSERT_TRUE(preview->outlineRect());
    const QImage shot = preview->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(269, 100)), QColor(Qt::red));
    // Choice 1 shows the cropped picture and choice 0 the whole one. The outline belongs to the
    // whole one, where it marks what will be kept.
    fx.editor->previewSwitch()->choose(1);
    EXPECT_TRUE(fx.editor->session().showsCrop());
    EXPECT_FALSE(preview->outlineRect());
    fx.editor->previewSwitch()->choose(0);
    EXPECT_TRUE(preview->outlineRect());
}

// The cropped preview shows the cut: the kept picture in its new shape on
// the window's background, never on black, where the bands a crop removes
// would look as if they were still there.
TEST(VideoCropEditor, TheCroppedPreviewShowsTheNewShapeOnTheWindowsBackground) {
    EditorFixture fx({0, 0, 0.125, 0.125});
    fx.editor->show();
    ASSERT_NE(fx.player, nullptr);
    VideoCropPreview* preview = fx.editor->preview();
    preview->resize(538, 310);
    QImage red(538, 302, QImage::Format_RGB32);
    red.fill(Qt::red);
    fx.player->setFrame(red);
    // With the whole picture on show there is no cropped rectangle to report; it exists only after
    // the switch.
    EXPECT_FALSE(preview->croppedPictureRect());
    fx.editor->previewSwitch()->choose(1);
    const auto cropped = preview->croppedPictureRect();
    ASSERT_TRUE(cropped);
    // 1920 / 812 is about 2.36. The tolerance leaves room for a rectangle rounded to whole pixels.
    EXPECT_NEAR(cropped->width() / cropped->height(), 1920.0 / 812, 0.02);
    const QImage shot = preview->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(cropped->center().toPoint())), QColor(Qt::red));
    // Above and below the kept picture: the background, not black.
    for (const QPoint at : {QPoint(269, int(cropped->top()) - 8), QPoint(269, int(cropped->bottom()) + 8)}) {
        // At the full width of 538 this shape is about 228 high, which leaves some 41 rows free
        // above and below in a preview of 310. A point 8 pixels outside the picture is thus still
        // in the preview; the assertion guards the pixel read that follows.
        ASSERT_TRUE(preview->rect().contains(at));
        const QColor c(shot.pixel(at));
        EXPECT_EQ(c, Theme::surface()) << at.x() << "," << at.y();
    }
}

TEST(VideoCropEditor, ConfirmHandsTheRegionOverOnceAndResetLeavesNothingToConfirm) {
    const VideoCropInsets suggested{0, 0, 0.125, 0.125};
    // Starts from a region other than the suggestion, so the click on the auto button has a
    // visible effect.
    EditorFixture fx({0, 0, 0.1, 0.1}, suggested);
    EXPECT_EQ(fx.editor->mainButton()->text(), test::text("video.crop.confirmRegion"));
    ASSERT_NE(fx.editor->autoButton(), nullptr);
    fx.editor->autoButton()->click();
    EXPECT_EQ(fx.editor->session().insets(), suggested);
    fx.editor->resetButton()->click();
    EXPECT_EQ(fx.editor->session().insets(), VideoCropInsets{});
    EXPECT_FALSE(fx.editor->mainButton()->isEnabled());
    // The reset left the main button disabled, and clicking a disabled button does nothing. The
    // suggestion is applied again so that there is something to confirm.
    fx.editor->autoButton()->click();
    fx.editor->mainButton()->click();
    ASSERT_EQ(fx.confirmed.size(), 1U);
    EXPECT_EQ(fx.confirmed[0], suggested);

    // Without a suggestion: no auto button, and no outline is drawn, so the
    // hint tells how to set a crop rather than to check the outline.
    EditorFixture none({0, 0, 0, 0});
    EXPECT_EQ(none.editor->autoButton(), nullptr);
    const auto labels = none.editor->findChildren<QLabel*>();
    const auto says = [&](const char* key) {
        return std::ranges::any_of(labels, [&](QLabel* label) { return label->text() == test::text(key); });
    };
    // The hint depends on the editor's starting region: with no crop set it explains how to make
    // one, and the first editor, which opened with a crop, asks to check the outline.
    EXPECT_TRUE(says("video.crop.noBarsHint"));
    EXPECT_FALSE(says("video.crop.reviewHint"));
    EXPECT_TRUE(std::ranges::any_of(fx.editor->findChildren<QLabel*>(), [](QLabel* label) {
        return label->text() == test::text("video.crop.reviewHint");
    }));
    EXPECT_EQ(none.editor->valueLabel(Edge::left)->text(), QStringLiteral("0.0%"));
}

TEST(VideoCropEditor, WhileACopyIsWrittenOnlyCancelIsOffered) {
    test::uiApplication();
    test::TempDir dir;
    const fs::path file = dir.path() / "clip.mp4";
    writeFile(file, "clip");
    QThreadPool pool;
    auto gate = std::make_shared<test::Gate>();
    VideoCropSession::Engines engines;
    // Reports half the work, then waits at the gate, which keeps the session in its exporting
    // state for as long as the checks need. The stop token is looked at only after the gate opens.
    engines.exporter = [gate](const fs::path&, const fs::path&, const VideoCropInsets&,
                              const std::function<void(double)>& progress,
                              std::stop_token stop) -> std::expected<void, VideoCropError> {
        progress(0.5);
        gate->arrive(1);
        if (stop.stop_requested()) return std::unexpected(VideoCropError::of(VideoCropError::Kind::cancelled));
        return {};
    };
    engines.track = [](AnalyticsEvent, AnalyticsParameters) {};
    {
        // With no confirm handler the main button writes a copy. The block around the editor ends
        // before the pool is waited for, so the editor is gone by then.
        VideoCropEditor editor(std::make_unique<VideoCropSession>(
                                   pool, file, VideoCropAnalysis{{1920, 1080}, 4, std::nullopt, std::nullopt, false},
                                   VideoCropInsets{0, 0, 0.1, 0.1}, std::move(engines)),
                               {}, {}, [](const fs::path&) {});
        EXPECT_EQ(editor.mainButton()->text(), test::text("video.crop.export"));
        ASSERT_TRUE(editor.mainButton()->isEnabled());
        editor.mainButton()->click();
        ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(1); }));
        // Reaching the gate is not enough: the progress reported on the worker still has to arrive
        // at the session through this thread's events.
        ASSERT_TRUE(test::processEventsUntil([&] { return editor.session().progress() > 0; }));
        EXPECT_TRUE(editor.session().exporting());
        EXPECT_FALSE(editor.closeButton()->isEnabled());
        EXPECT_FALSE(editor.slider(Edge::top)->isEnabled());
        EXPECT_FALSE(editor.resetButton()->isEnabled());
        EXPECT_FALSE(editor.previewSwitch()->isEnabled());
        // Keeps the disabled look for comparison at the end, where an enabled switch that was not
        // repainted would give the same picture.
        const QImage fadedSwitch = editor.previewSwitch()->grab().toImage();
        EXPECT_EQ(editor.mainButton(), nullptr);
        editor.reject();  // refused while writing
        EXPECT_TRUE(editor.session().exporting());
        // The cancel must come before the gate opens. In the other order the exporter could pass
        // its check of the token and finish as a success.
        editor.session().cancelExport();
        gate->open(1);
        ASSERT_TRUE(test::processEventsUntil([&] { return !editor.session().exporting(); }));
        ASSERT_NE(editor.mainButton(), nullptr);
        EXPECT_TRUE(editor.mainButton()->isEnabled());
        EXPECT_TRUE(editor.closeButton()->isEnabled());
        EXPECT_TRUE(editor.previewSwitch()->isEnabled());
        EXPECT_NE(editor.previewSwitch()->grab().toImage(), fadedSwitch);  // looks usable again
        // A cancel the user asked for ends like an untouched editor, with its controls back and no
        // error shown.
        EXPECT_FALSE(editor.session().error());
    }
    pool.waitForDone();
}

// The rows of ink in `image` between x0 and x1: the first and last, and the
// last of the first run without a gap (a text's first line).
struct InkRows {
    // Stays -1 when no ink is found at all, which callers must check before they work out a
    // centre.
    int first = -1;
    int firstRunEnd = -1;
};
// Walks down row by row and stops at the first empty row after ink. With ink on rows 5 to 12 and
// 20 to 27 it gives 5 and 12 and leaves the loop at row 13, so later text lines play no part.
InkRows inkRows(const QImage& image, int x0, int x1) {
    // The background is sampled at the right edge, half way down, so that pixel must be free of
    // text or symbol.
    const QRgb background = image.pixel(image.width() - 1, image.height() / 2);
    InkRows rows;
    bool inFirstRun = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        // The range is clipped to the image, so a caller may pass a strip that reaches beyond it,
        // and the search ends at the first pixel of ink.
        for (int x = std::max(0, x0); x < std::min(image.width(), x1) && !ink; ++x)
            ink = image.pixel(x, y) != background;
        if (ink && rows.first < 0) {
            rows.first = y;
            inFirstRun = true;
        }
        if (inFirstRun && ink) rows.firstRunEnd = y;
        if (inFirstRun && !ink) inFirstRun = false;
        if (rows.first >= 0 && !inFirstRun && rows.firstRunEnd >= 0 && !ink) break;
    }
    return rows;
}

// The notice's symbol and its text's first line share one centre.
void expectSymbolOnFirstLine(QWidget& note) {
    // The strips use x() of the symbol and the label, which is relative to their parent, so both
    // must lie directly in `note`. A failed assertion leaves only this helper, not the calling
    // test.
    auto* symbol = note.findChild<SymbolView*>();
    auto* label = note.findChild<QLabel*>();
    ASSERT_NE(symbol, nullptr);
    ASSERT_NE(label, nullptr);
    const QImage shot = note.grab().toImage();
    const InkRows glyph = inkRows(shot, symbol->x(), symbol->x() + symbol->width());
    // The first 40 columns hold enough letters to find the line, and keep other parts of the
    // notice out of the strip.
    const InkRows text = inkRows(shot, label->x(), label->x() + 40);
    ASSERT_GE(glyph.first, 0);
    ASSERT_GE(text.first, 0);
    // The middle of the first and last ink row stands for the centre. The 3 pixels of tolerance
    // allow for letters that reach above or below the others and so shift a line's ink.
    EXPECT_NEAR((glyph.first + glyph.firstRunEnd) / 2.0, (text.first + text.firstRunEnd) / 2.0, 3.0)
        << glyph.first << "-" << glyph.firstRunEnd << " vs " << text.first << "-" << text.firstRunEnd;
}

TEST(VideoToolParts, ANoticeKeepsItsSymbolOnItsFirstLineInATallRow) {
    test::uiApplication();
    QWidget tall;
    auto* row = new QHBoxLayout(&tall);
    row->setContentsMargins(0, 0, 0, 0);
    QWidget* note = VideoToolParts::notice("checkmark.circle.fill", QStringLiteral("Saved"),
                                           Theme::Typography::system(12), Theme::muted());
    row->addWidget(note, 1);
    // 64 pixels are far more than one line of this text needs. A symbol centred in the row's
    // height while the text stays elsewhere would miss the line clearly.
    tall.resize(300, 64);
    tall.show();
    QCoreApplication::processEvents();
    expectSymbolOnFirstLine(*note);
}

TEST(VideoCropEditor, AnOriginalThatStaysSaysWhyWithItsSymbolOnTheFirstLine) {
    test::uiApplication();
    test::TempDir dir;
    const fs::path file = dir.path() / "clip.mp4";
    writeFile(file, "clip");
    QThreadPool pool;
    // The same error is returned by the fake trasher and used to build the expected note, so the
    // test also shows that the cause reaches the user.
    const Error refused = Error::fromErrno(EACCES, "trash", file.string());
    VideoCropSession::Engines engines;
    engines.exporter = [](const fs::path&, const fs::path& destination, const VideoCropInsets&,
                          const std::function<void(double)>& progress,
                          std::stop_token) -> std::expected<void, VideoCropError> {
        if (progress) progress(1.0);
        writeFile(destination, "cropped");
        return {};
    };
    // Accepts the copy, so that the refusal tested here comes from moving the original and not
    // from a copy judged unfit.
    engines.replacementValidator = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
    engines.trasher = [refused](const fs::path&) -> std::expected<void, Error> { return std::unexpected(refused); };
    engines.track = [](AnalyticsEvent, AnalyticsParameters) {};
    {
        VideoCropEditor editor(std::make_unique<VideoCropSession>(
                                   pool, file, VideoCropAnalysis{{1920, 1080}, 4, std::nullopt, std::nullopt, false},
                                   VideoCropInsets{0, 0, 0.1, 0.1}, std::move(engines)),
                               {}, {}, [](const fs::path&) {});
        editor.show();
        editor.mainButton()->click();
        // The button for deleting the original is looked for only once the copy is finished and
        // its path is known.
        ASSERT_TRUE(test::processEventsUntil([&] { return editor.session().exportedURL().has_value(); }));
        ASSERT_NE(editor.deleteOriginalButton(), nullptr);
        editor.deleteOriginalButton()->click();
        ASSERT_EQ(editor.session().originalTrashed(), false);
        EXPECT_TRUE(fs::exists(file));
        ASSERT_NE(editor.noteLabel(), nullptr);
        // The note joins two texts with a line break, so it has at least two lines and its first
        // line is not the middle of the note. That is what makes the symbol's place worth
        // checking.
        EXPECT_EQ(editor.noteLabel()->text(), test::text("video.original.notDeleted") + QLatin1Char('\n') +
                                                  Paint::qs(VideoCropError::failure(refused).message()));

        // The symbol centres on the note's first line, not above it.
        QCoreApplication::processEvents();
        // The label's parent is the notice that holds both the symbol and the text, which is what
        // the helper measures.
        expectSymbolOnFirstLine(*editor.noteLabel()->parentWidget());
    }
    pool.waitForDone();
}

// The Photos section shows each tool while its state asks for it, and the
// tool's back button closes it again. The tools and the Photos results lead
// back through one and the same button.
TEST(VideoToolsInThePhotosSection, EachToolShowsItsScreenAndTheOneBackButtonClosesIt) {
    test::uiApplication();
    test::TempDir tmp;
    // Declared before the states and sessions built on it and its work pool, so it outlives them
    // all.
    auto context = test::isolatedContext(tmp);
    PhotoCleanupState::Engines e;
    e.accessStatus = [] { return PhotoCleanupState::Access::granted; };
    PhotoCleanupState photo(*context, std::move(e), VideoRepairSession::Engines{});
    FolderCleanState folder(context->workPool(), FolderCleanState::Engines{});
    VideoCropBatchSession crop(context->workPool(), VideoCropBatchSession::Engines{});
    // Set before the view exists, so the view has to read the state when it is made. The repair
    // tool further down is switched on with the view already showing, which covers the other way
    // in.
    photo.setVideoCropVisible(true);
    // Gives null for no back button and also for more than one, so a single check covers both a
    // screen without a way back and one with two.
    const auto onlyBack = [](QWidget* screen) -> QAbstractButton* {
        const auto backs = screen->findChildren<BackButton*>();
        return backs.size() == 1 ? backs.front() : nullptr;
    };
    {
        PhotoCleanupView view(photo, folder, [](std::optional<std::string>) {});
        view.setVideoCrop(&crop);
        view.show();
        auto* cropView = qobject_cast<VideoCropBatchView*>(view.content());
        ASSERT_NE(cropView, nullptr);
        ASSERT_NE(onlyBack(cropView), nullptr);
        EXPECT_EQ(onlyBack(cropView), cropView->header()->backButton());
        cropView->header()->backButton()->click();
        // The button must clear the state's flag, and the section must follow it at once: no
        // events are pumped before its content is checked.
        EXPECT_FALSE(photo.videoCropVisible());
        EXPECT_EQ(qobject_cast<VideoCropBatchView*>(view.content()), nullptr);

        photo.setVideoRepairVisible(true);
        auto* repairView = qobject_cast<VideoRepairView*>(view.content());
        ASSERT_NE(repairView, nullptr);
        ASSERT_NE(onlyBack(repairView), nullptr);
        EXPECT_EQ(onlyBack(repairView), repairView->header()->backButton());
        repairView->header()->backButton()->click();
        EXPECT_FALSE(photo.videoRepairVisible());
        EXPECT_EQ(qobject_cast<VideoRepairView*>(view.content()), nullptr);
    }
    PhotoAsset blurred;
    blurred.localIdentifier = "b1";
    blurred.byteSize = 1000;
    // Hands in one finished finding directly, so the results screen has something to list without
    // a scan being run.
    photo.finishScan(photo.scanEpoch(),
                     {{.kind = PhotoFindingKind::blurry, .items = {blurred}, .action = PhotoAction::deleteAssets()}});
    {
        PhotoResultsView results(photo);
        QAbstractButton* back = onlyBack(&results);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->text(), test::text("photo.results.backHome"));
        // The flow must be elsewhere before the click; otherwise finding it at `access` afterwards
        // would prove nothing.
        ASSERT_NE(photo.flow(), PhotoFlow::access);
        back->click();
        EXPECT_EQ(photo.flow(), PhotoFlow::access);
    }
    // Drains the shared pool while the states and sessions above are still alive, since queued
    // work may refer to them.
    context->workPool().waitForDone();
}

}  // namespace VideoRepairCropScreensTest
}  // namespace tessary
