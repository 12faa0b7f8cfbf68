#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "PaintRecording.h"
#include "TextRecording.h"
#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/folder/FolderCleanState.h"
#include "core/folder/FolderCleanOutcome.h"
#include "core/folder/FolderProgressText.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SegmentedControl.h"
#include "ui/crop/VideoCropEditor.h"
#include "ui/folder/FolderCleanView.h"
#include "ui/folder/FolderCompressList.h"
#include "ui/folder/FolderCorruptedReviewView.h"
#include "ui/folder/FolderDamagedCard.h"
#include "ui/folder/FolderDoneView.h"
#include "ui/folder/FolderEmptyView.h"
#include "ui/folder/FolderGroupList.h"
#include "ui/folder/FolderProgressView.h"
#include "ui/folder/FolderResultSections.h"
#include "ui/folder/FolderResultsView.h"
#include "ui/folder/FolderScanningView.h"
#include "ui/folder/FolderScreenParts.h"
#include "ui/folder/FolderThumbKey.h"
#include "ui/folder/FolderWarmup.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/settings/SwitchToggle.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace FolderScreensTest {

using test::processEventsUntil;
using Tab = FolderResultTab;

FolderMediaFile media(const std::string& path, std::int64_t size, bool video = false) {
    FolderMediaFile f;
    f.url = path;
    f.size = size;
    f.isVideo = video;
    return f;
}

// A result of every kind under /data/Trip: two duplicate groups (one of
// videos, compared by content), one similar group, two large photos, one
// video to compress.
FolderScanResult fullResult() {
    FolderScanResult r;
    r.duplicateGroups.emplace_back(media("/data/Trip/a.jpg", 1000), std::vector{media("/data/Trip/b/a.jpg", 1000)});
    r.duplicateGroups.emplace_back(
        media("/data/Trip/clip.mov", 50'000, true),
        std::vector{media("/data/Trip/clip copy.mov", 40'000, true), media("/data/Trip/clip part.mov", 20'000, true)},
        true, std::set<std::string>{"/data/Trip/clip part.mov"},
        std::map<std::string, double>{{"/data/Trip/clip.mov", 245}});
    r.similarGroups.emplace_back(media("/data/Trip/s1.jpg", 300'000), std::vector{media("/data/Trip/s2.jpg", 200'000)});
    r.compressiblePhotos = {media("/data/Trip/big1.jpg", 4'000'000), media("/data/Trip/big2.jpg", 5'000'000)};
    r.slimmableVideos = {FolderSlimmableVideo{media("/data/Trip/long.mp4", 90'000'000, true), 30'000'000}};
    r.photoCount = 7;
    r.videoCount = 4;
    return r;
}

class FolderScreens : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        context = test::isolatedContext(tmp);
        FolderCleanState::Engines e;
        e.scanner = [this](const std::string&, VideoQuality, const FolderCleanState::StageHandler& onStage,
                           const FolderCleanState::VideoAnalysisHandler&, std::stop_token) {
            if (stageBeforeGate) {
                onStage(*stageBeforeGate);
                gate.wait();
            }
            return scanResult;
        };
        e.trasher = [](const std::vector<FolderMediaFile>& files, const std::map<std::string, FolderMediaFile>&,
                       const FolderCleanState::ItemDone&) {
            FolderCleanOutcome o;
            o.processed = int(files.size());
            return o;
        };
        e.photoCompressor = [](const std::vector<FolderMediaFile>& files, const FolderCleanState::ItemDone&) {
            FolderCleanOutcome o;
            o.processed = int(files.size());
            return o;
        };
        e.videoCompressor = [this](const std::vector<FolderMediaFile>& files, VideoQuality, FolderVideoOriginalPolicy,
                                   const FolderCleanState::VideoDone&, const FolderCleanState::VideoWorkProgress&,
                                   std::stop_token) {
            ++videoRuns;
            FolderCleanOutcome o;
            o.processed = int(files.size());
            return o;
        };
        e.videoOriginalPolicy = [this] { return policy; };
        e.storeVideoOriginalPolicy = [this](FolderVideoOriginalPolicy p) { policy = p; };
        e.isProtected = [](const std::string&) { return false; };
        e.readOnlyChecker = [](const std::string&) { return false; };
        state = std::make_unique<FolderCleanState>(context->workPool(), std::move(e));
    }

    void TearDown() override {
        release.set_value();
        views.clear();
        context->workPool().waitForDone();
        state.reset();
    }

    // Picks the folder and waits for the scan's result.
    void scan(FolderScanResult result) {
        scanResult = std::move(result);
        state->pick("/data/Trip");
        ASSERT_TRUE(processEventsUntil([&] { return state->flow() != FolderCleanFlow::scanning; }));
    }

    template <class View, class... Args>
    View& show(Args&&... args) {
        auto view = std::make_unique<View>(std::forward<Args>(args)...);
        auto& ref = *view;
        view->resize(900, 700);
        view->show();
        views.push_back(std::move(view));
        QCoreApplication::processEvents();
        return ref;
    }

    // The results screen once its first frame is drawn and its page built.
    FolderResultsView& results() {
        auto& v = show<FolderResultsView>(*state, thumbnails(), FolderChooser{});
        EXPECT_TRUE(processEventsUntil([&] { return !v.sectionDue(); }));
        return v;
    }

    PhotoThumbnailCache& thumbnails() {
        if (!cache) cache = PhotoThumbnailCache::forFiles(*QThreadPool::globalInstance());
        return *cache;
    }

    static void click(QWidget* viewport, const QRect& rect) {
        QTest::mouseMove(viewport, rect.center());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
    }

    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<FolderCleanState> state;
    std::unique_ptr<PhotoThumbnailCache> cache;
    std::vector<std::unique_ptr<QWidget>> views;
    FolderScanResult scanResult;
    FolderVideoOriginalPolicy policy = FolderVideoOriginalPolicy::trash;
    std::optional<FolderScanStage> stageBeforeGate;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    int videoRuns = 0;
};

TEST(FolderResultTabs, FollowTheResultInTabOrderAndReadOnlyTheirOwnNames) {
    EXPECT_TRUE(availableResultTabs(std::nullopt).empty());
    EXPECT_TRUE(availableResultTabs(FolderScanResult{}).empty());
    EXPECT_EQ(availableResultTabs(fullResult()),
              (std::vector{Tab::duplicates, Tab::similar, Tab::photos, Tab::videos}));
    FolderScanResult videos;
    videos.slimmableVideos = fullResult().slimmableVideos;
    EXPECT_EQ(availableResultTabs(videos), std::vector{Tab::videos});
    for (const auto tab : {Tab::duplicates, Tab::similar, Tab::photos, Tab::videos})
        EXPECT_EQ(folderResultTab(rawValue(tab)), tab);
    EXPECT_FALSE(folderResultTab("Duplicates").has_value());
    EXPECT_FALSE(folderResultTab("").has_value());
}

TEST_F(FolderScreens, TabTitlesCarryTheirCountsAndAVideosOnlyResultOpensOnVideos) {
    scan(fullResult());
    auto& v = results();
    const auto title = [](const char* key, int n) { return test::text(key) + QStringLiteral(" (%1)").arg(n); };
    EXPECT_EQ(v.tabTitles(),
              (QStringList{title("folder.section.dup", 2), title("folder.section.similar", 1),
                           title("folder.section.photoCompress", 2), title("folder.section.videoCompress", 1)}));
    EXPECT_EQ(v.shownTab(), Tab::duplicates);
    ASSERT_NE(v.groupSection(), nullptr);
    EXPECT_EQ(v.groupSection()->list()->groupCount(), 2);
    // A group compared by content: the note, and its copies start unchosen.
    EXPECT_TRUE(v.groupSection()->reviewNoteShown());
    EXPECT_FALSE(state->isSelected("/data/Trip/clip copy.mov"));
    EXPECT_EQ(v.summaryText(), QString::fromStdString(L("folder.summary", "7", "4")));

    FolderScanResult videosOnly;
    videosOnly.slimmableVideos = fullResult().slimmableVideos;
    state->backToLanding();
    scan(videosOnly);
    auto& only = results();
    EXPECT_EQ(only.tabTitles(), QStringList{title("folder.section.videoCompress", 1)});
    EXPECT_EQ(only.shownTab(), Tab::videos);
    ASSERT_NE(only.compressSection(), nullptr);
    EXPECT_EQ(only.compressSection()->list()->rowCountShown(), 1);
    EXPECT_NE(only.compressSection()->deleteOriginalsSwitch(), nullptr);
}

// The shown tab's page waits for the screen's first frame and is then built
// for the tab and the result current at that moment; the other tabs' pages
// are never built before they are chosen, and a tab chosen before the first
// frame gets its page at once.
TEST_F(FolderScreens, TheShownTabsPageWaitsForTheFirstFrameAndFollowsTheLatestResult) {
    scan(fullResult());
    auto waiting = std::make_unique<FolderResultsView>(*state, thumbnails(), FolderChooser{});
    waiting->resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(waiting->sectionDue());
    EXPECT_EQ(waiting->shownTab(), Tab::duplicates);
    EXPECT_EQ(waiting->groupSection(), nullptr);
    EXPECT_EQ(waiting->compressSection(), nullptr);

    // Another result arrives before the frame: the page is the new one's.
    FolderScanResult videosOnly;
    videosOnly.slimmableVideos = fullResult().slimmableVideos;
    state->backToLanding();
    scan(videosOnly);
    EXPECT_EQ(waiting->groupSection(), nullptr);
    EXPECT_EQ(waiting->shownTab(), Tab::videos);
    waiting->show();
    // Built after the first frame, and shown in a later turn: until then it
    // is still due, and hidden.
    ASSERT_TRUE(processEventsUntil([&] { return waiting->compressSection() != nullptr; }));
    EXPECT_EQ(waiting->compressSection()->isVisibleTo(waiting.get()), !waiting->sectionDue());
    ASSERT_TRUE(processEventsUntil([&] { return !waiting->sectionDue(); }));
    ASSERT_NE(waiting->compressSection(), nullptr);
    EXPECT_TRUE(waiting->compressSection()->isVisibleTo(waiting.get()));
    EXPECT_NE(waiting->compressSection()->deleteOriginalsSwitch(), nullptr);
    EXPECT_EQ(waiting->compressSection()->list()->rowCountShown(), 1);
    EXPECT_EQ(waiting->findChildren<FolderGroupSection*>().size(), 0);
    waiting.reset();

    // A tab chosen at once, before any frame.
    state->backToLanding();
    scan(fullResult());
    FolderResultsView eager(*state, thumbnails(), FolderChooser{});
    eager.showTab(Tab::similar);
    EXPECT_FALSE(eager.sectionDue());
    EXPECT_EQ(eager.shownTab(), Tab::similar);
    ASSERT_NE(eager.groupSection(), nullptr);
    EXPECT_EQ(eager.groupSection()->list()->groupCount(), 1);
    eager.resize(900, 700);
    eager.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&eager));
    QCoreApplication::processEvents();
    EXPECT_EQ(eager.shownTab(), Tab::similar);
    EXPECT_EQ(eager.findChildren<FolderGroupSection*>().size(), 1);
    EXPECT_EQ(eager.findChildren<FolderCompressSection*>().size(), 0);
}

// A card's name, size and location are laid out at its first paint and
// drawn from that layout at every later one, whatever the list's width (the
// cells keep theirs); a new result lays them out again.
TEST_F(FolderScreens, ACardsTextsAreLaidOutOnceAndAgainForANewResult) {
    scan(fullResult());
    auto& v = results();
    auto* list = v.groupSection()->list();
    ASSERT_TRUE(processEventsUntil([&] { return list->isVisible() && list->viewport()->height() > 0; }));
    list->viewport()->repaint();
    const int first = list->textLayoutsMade();
    EXPECT_EQ(first, 5);  // the members of both duplicate groups
    for (int i = 0; i < 3; ++i) list->viewport()->repaint();
    v.resize(760, 700);
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    EXPECT_EQ(list->textLayoutsMade(), first);

    state->makeKeeper("/data/Trip/b/a.jpg", FolderScanResult::KeeperGroupKind::duplicate);
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    EXPECT_EQ(list->textLayoutsMade(), 2 * first);
}

// Camera names differ near their end: cut to a tile's width they keep
// their extension and their last digits, so two files never read the same.
TEST_F(FolderScreens, TileNamesKeepTheEndThatTellsTwoFilesApart) {
    FolderScanResult r;
    r.duplicateGroups.emplace_back(media("/data/Trip/PXL_20240612_093301512.jpg", 1000),
                                   std::vector{media("/data/Trip/b/PXL_20240612_094511512.jpg", 1000)});
    r.photoCount = 2;
    scan(r);
    auto* list = results().groupSection()->list();
    ASSERT_TRUE(processEventsUntil([&] { return list->isVisible() && list->viewport()->height() > 0; }));
    const QString first = list->shownName(0, 0);
    const QString second = list->shownName(0, 1);
    ASSERT_TRUE(first.contains(QChar(0x2026))) << first.toStdString();
    EXPECT_NE(first, second) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("3301512.jpg"))) << first.toStdString();
    EXPECT_TRUE(second.endsWith(QStringLiteral("4511512.jpg"))) << second.toStdString();
}

// A tile's folder breaks only after a "/", never at a space of a folder's
// name, and its lines start together right beside the folder symbol, which
// sits on the first of them.
TEST_F(FolderScreens, ATilesFolderBreaksAfterASlashBesideItsSymbol) {
    FolderScanResult r;
    r.duplicateGroups.emplace_back(media("/data/Trip/2023 Fun/Beach/a.jpg", 1000),
                                   std::vector{media("/data/Trip/b/a.jpg", 1000)});
    r.photoCount = 2;
    scan(r);
    auto* list = results().groupSection()->list();
    ASSERT_TRUE(processEventsUntil([&] { return list->isVisible() && list->viewport()->height() > 0; }));
    test::TextRecordingDevice device;
    list->viewport()->render(&device);
    const QString symbolFamily = Symbols::font(9).family();
    std::vector<test::DrawnText> symbols;
    std::vector<test::DrawnText> texts;
    for (const auto& t : device.engine.texts) (t.font.family() == symbolFamily ? symbols : texts).push_back(t);
    ASSERT_FALSE(symbols.empty());
    const auto folder = *std::ranges::min_element(symbols, {}, [](const test::DrawnText& t) { return t.at.x(); });
    std::erase_if(texts, [&](const test::DrawnText& t) {
        return t.at.x() < folder.at.x() || t.at.x() > folder.at.x() + FolderGroupList::kThumbSide;
    });
    const auto lines = test::drawnLines(texts);
    const auto first = std::ranges::min_element(
        lines, {}, [&](const test::DrawnLine& l) { return std::abs(l.baseline - folder.at.y()); });
    ASSERT_NE(first, lines.end());
    ASSERT_NE(std::next(first), lines.end());
    const auto second = std::next(first);
    EXPECT_EQ(first->text + second->text, QStringLiteral("Trip/2023 Fun/Beach"));
    EXPECT_TRUE(first->text.endsWith(QLatin1Char('/'))) << first->text.toStdString();
    EXPECT_NEAR(first->left, folder.at.x() + folder.width, 4);
    EXPECT_NEAR(second->left, first->left, 1);
}

// The cut keeps the extension and the end of the stem behind a short start;
// a name that fits stays whole, and one without an extension keeps its end.
TEST(FolderTileNames, CutsKeepTheExtensionAndTheEndOfTheStem) {
    test::uiApplication();
    const QFont font = Theme::Typography::system(12);
    const QFontMetricsF m(font);
    struct Case {
        QString name;
        QString end;
    };
    for (const Case& c : {Case{QStringLiteral("Screenshot from 2024-05-02 09-14-33.png"), QStringLiteral("33.png")},
                          Case{QStringLiteral("IMG_20231224_184512_HDR_edited_final"), QStringLiteral("final")},
                          Case{QStringLiteral("a.jpg"), QStringLiteral("a.jpg")}}) {
        const double width = m.horizontalAdvance(QStringLiteral("Screenshot 2"));
        const QString shown = Paint::elidedFileName(c.name, font, width);
        EXPECT_LE(m.horizontalAdvance(shown), width) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.end)) << shown.toStdString();
        if (m.horizontalAdvance(c.name) <= width) {
            EXPECT_EQ(shown, c.name);
        }
    }
}

// Many groups of 2 to 5 members under /data/Many.
FolderScanResult manyGroups(int count) {
    FolderScanResult r;
    for (int g = 0; g < count; ++g) {
        const std::string stem = "/data/Many/g" + std::to_string(g);
        std::vector<FolderMediaFile> copies;
        for (int m = 0; m < 1 + g % 4; ++m) copies.push_back(media(stem + "-" + std::to_string(m) + ".jpg", 100 + m));
        r.duplicateGroups.emplace_back(media(stem + ".jpg", 100), copies);
    }
    r.photoCount = count;
    return r;
}

// Thousands of groups, used as soon as the page is there: the last group
// takes the keyboard and comes into view, the section's select-all chooses
// exactly its copies and then none, a keeper change far down keeps the list
// where it was, and every row is where its members put it.
TEST_F(FolderScreens, ThousandsOfGroupsAreRightWhenUsedAtOnceAndOnceLaidOut) {
    constexpr int kGroups = 2000;
    const FolderScanResult many = manyGroups(kGroups);
    scan(many);
    auto& v = results();
    auto* list = v.groupSection()->list();
    ASSERT_EQ(list->groupCount(), kGroups);

    // At once: the last group.
    list->setFocusedMember(kGroups - 1, 1);
    ASSERT_EQ(list->focusedMember(), std::pair(kGroups - 1, 1));
    const QRect cell = list->cellParts(kGroups - 1, 1).cell;
    EXPECT_TRUE(cell.isValid());
    EXPECT_TRUE(list->viewport()->rect().intersects(cell)) << cell.top() << " " << list->viewport()->height();

    // Select-all of the section, pressed at once: every copy and nothing else.
    auto* button = v.groupSection()->selectAll()->button();
    EXPECT_EQ(button->text(), test::text("video.crop.deselectAll"));
    button->click();
    EXPECT_EQ(state->selectedCount(), 0);
    EXPECT_EQ(button->text(), test::text("video.crop.selectAll"));
    std::set<std::string> copies;
    for (const auto& g : many.duplicateGroups)
        for (const auto& m : g.members)
            if (m.url != g.keeper.url) copies.insert(m.url);
    EXPECT_EQ(state->deselected(), copies);
    button->click();
    EXPECT_TRUE(state->deselected().empty());

    // A keeper change at the bottom keeps the place.
    const int place = list->verticalScrollBar()->value();
    ASSERT_GT(place, 0);
    state->makeKeeper(list->memberURL(kGroups - 1, 1), FolderScanResult::KeeperGroupKind::duplicate);
    EXPECT_EQ(list->verticalScrollBar()->value(), place);
    EXPECT_EQ(list->keeperIndex(kGroups - 1), 1);

    // Each row's height follows its member count, and the rows abut.
    list->verticalScrollBar()->setValue(0);
    int top = list->visualRect(list->model()->index(0, 0)).top();
    for (int g = 0; g < kGroups; ++g) {
        const QRect row = list->visualRect(list->model()->index(g, 0));
        ASSERT_EQ(row.top(), top) << g;
        // Rows of groups with as many members are equally tall.
        if (g >= 4) {
            ASSERT_EQ(row.height(), list->visualRect(list->model()->index(g - 4, 0)).height()) << g;
        }
        top = row.bottom() + 1;
    }
}

// A long scroll keeps the texts of the latest cards it passed, dropping the
// oldest one at a time as new ones are laid out, never all at once: the
// screen shown at the end still draws from kept texts.
TEST_F(FolderScreens, AScrollKeepsTheLatestCardsTextsAndDropsTheOldestOneByOne) {
    scan(manyGroups(1500));
    auto& v = results();
    auto* list = v.groupSection()->list();
    ASSERT_TRUE(processEventsUntil([&] { return list->isVisible() && list->viewport()->height() > 0; }));
    auto* bar = list->verticalScrollBar();
    for (int at = 0; at <= bar->maximum(); at += std::max(1, list->viewport()->height() / 2)) {
        bar->setValue(at);
        list->viewport()->repaint();
    }
    bar->setValue(bar->maximum());
    list->viewport()->repaint();
    ASSERT_GT(list->textLayoutsMade(), int(FolderGroupList::kKeptCellTexts));
    EXPECT_EQ(list->keptCellTexts(), FolderGroupList::kKeptCellTexts);
    const int made = list->textLayoutsMade();
    list->viewport()->repaint();
    EXPECT_EQ(list->textLayoutsMade(), made);
}

// The scan's screen is built in the turn that starts the scan and takes
// the shown screen's place in a later one; a scan left before then leaves
// nothing of it behind.
TEST_F(FolderScreens, TheScanningScreenTakesItsPlaceATurnAfterTheScanStarts) {
    auto& view = show<FolderCleanView>(*state, FolderChooser{});
    QWidget* landing = view.screen();
    ASSERT_NE(landing, nullptr);
    stageBeforeGate = FolderScanStage::dedup;
    state->pick("/data/Trip");
    EXPECT_EQ(view.screen(), landing);
    EXPECT_EQ(view.shownFlow(), FolderCleanFlow::idle);
    ASSERT_EQ(view.findChildren<FolderScanningView*>().size(), 1);
    EXPECT_FALSE(view.findChildren<FolderScanningView*>().front()->isVisibleTo(&view));
    ASSERT_TRUE(processEventsUntil([&] { return view.shownFlow() == FolderCleanFlow::scanning; }));
    auto* scanning = qobject_cast<FolderScanningView*>(view.screen());
    ASSERT_NE(scanning, nullptr);
    EXPECT_TRUE(scanning->isVisibleTo(&view));

    // Back to the landing and a new scan, cancelled in the same turn.
    state->cancelScan();
    ASSERT_TRUE(processEventsUntil([&] { return view.shownFlow() == FolderCleanFlow::idle; }));
    state->pick("/data/Trip");
    state->cancelScan();
    QWidget* idle = view.screen();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.screen(), idle);
    EXPECT_EQ(view.shownFlow(), FolderCleanFlow::idle);
    EXPECT_TRUE(view.findChildren<FolderScanningView*>().empty());
}

// The result's screen is built in the turn the result comes and shown, and
// first painted, in a later one.
TEST_F(FolderScreens, TheResultsScreenTakesItsPlaceATurnAfterTheResultComes) {
    auto& view = show<FolderCleanView>(*state, FolderChooser{});
    scanResult = fullResult();
    bool resultsShownAtOnce = true;
    int hiddenResults = -1;
    // Connected after the view, so this runs once the view has routed.
    QObject::connect(state.get(), &FolderCleanState::flowChanged, &view, [&] {
        if (state->flow() != FolderCleanFlow::results) return;
        resultsShownAtOnce = qobject_cast<FolderResultsView*>(view.screen()) != nullptr;
        hiddenResults = 0;
        for (auto* r : view.findChildren<FolderResultsView*>()) hiddenResults += r->isVisibleTo(&view) ? 0 : 1;
    });
    state->pick("/data/Trip");
    ASSERT_TRUE(processEventsUntil([&] { return view.shownFlow() == FolderCleanFlow::results; }));
    EXPECT_FALSE(resultsShownAtOnce);
    EXPECT_EQ(hiddenResults, 1);
    auto* results = qobject_cast<FolderResultsView*>(view.screen());
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisibleTo(&view));
    EXPECT_EQ(view.findChildren<FolderResultsView*>().size(), 1);
}

// The folder screens' fonts and number formats are made in idle turns once
// per process, from the first folder view on.
TEST_F(FolderScreens, TheFontsAreMadeAheadInIdleTurnsOncePerProcess) {
    // A view that goes before the warm-up is done leaves the rest to the next.
    std::make_unique<FolderCleanView>(*state, FolderChooser{}).reset();
    QCoreApplication::processEvents();
    show<FolderCleanView>(*state, FolderChooser{});
    ASSERT_TRUE(processEventsUntil([] { return FolderWarmup::stepsDone() >= FolderWarmup::stepCount(); }));
    EXPECT_EQ(FolderWarmup::stepsDone(), FolderWarmup::stepCount());
    show<FolderCleanView>(*state, FolderChooser{});
    QCoreApplication::processEvents();
    EXPECT_EQ(FolderWarmup::stepsDone(), FolderWarmup::stepCount());
}

// The tabs and the select-all button are the app's own controls, not the
// desktop style's: a segmented control whose segments switch the section,
// and an outlined secondary button.
TEST_F(FolderScreens, TabsAreTheSegmentedControlAndSelectAllIsTheAppsButton) {
    scan(fullResult());
    auto& v = results();
    EXPECT_TRUE(v.findChildren<QTabBar*>().isEmpty());
    EXPECT_TRUE(v.findChildren<QPushButton*>().isEmpty());
    const auto segmented = v.findChildren<SegmentedControl*>();
    ASSERT_EQ(segmented.size(), 1);
    SegmentedControl* tabs = segmented.front();
    EXPECT_EQ(tabs, v.tabControl());
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->current(), 0);
    // A click on the third segment shows the photos to compress.
    const int segment = tabs->width() / 4;
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(segment * 2 + segment / 2, tabs->height() / 2));
    EXPECT_EQ(v.shownTab(), Tab::photos);
    EXPECT_EQ(tabs->current(), 2);
    ASSERT_NE(v.compressSection(), nullptr);
    EXPECT_NE(qobject_cast<SecondaryButton*>(v.compressSection()->selectAll()->button()), nullptr);
    // The keyboard moves along the segments as well.
    QTest::keyClick(tabs, Qt::Key_Left);
    EXPECT_EQ(v.shownTab(), Tab::similar);
    ASSERT_NE(v.groupSection(), nullptr);
    EXPECT_NE(qobject_cast<SecondaryButton*>(v.groupSection()->selectAll()->button()), nullptr);
    EXPECT_TRUE(v.findChildren<QPushButton*>().isEmpty());
}

// Tab goes through the results in reading order: the header, the tabs, the
// page's select-all and its list, and only then the bar that starts the
// cleanup, also for a page made after the bar.
TEST_F(FolderScreens, TabFollowsTheResultsInReadingOrder) {
    scan(fullResult());
    auto& v = results();
    const auto chainPlace = [&](QWidget* target) {
        int place = 0;
        for (QWidget* w = v.nextInFocusChain(); w != &v; w = w->nextInFocusChain(), ++place) {
            if ((w->focusPolicy() & Qt::TabFocus) && (w == target || target->isAncestorOf(w))) return place;
        }
        return -1;
    };
    const auto expectReadingOrder = [&](QWidget* selectAll, QWidget* list) {
        const std::vector<int> places{chainPlace(v.backButton()), chainPlace(v.reselectButton()),
                                      chainPlace(v.tabControl()), chainPlace(selectAll),
                                      chainPlace(list),           chainPlace(v.executeButton())};
        EXPECT_TRUE(std::ranges::find(places, -1) == places.end());
        EXPECT_TRUE(std::ranges::is_sorted(places)) << ::testing::PrintToString(places);
    };
    ASSERT_NE(v.groupSection(), nullptr);
    expectReadingOrder(v.groupSection()->selectAll()->button(), v.groupSection()->list());
    v.showTab(Tab::videos);
    ASSERT_TRUE(processEventsUntil([&] { return !v.sectionDue(); }));
    ASSERT_NE(v.compressSection(), nullptr);
    expectReadingOrder(v.compressSection()->selectAll()->button(), v.compressSection()->list());
}

TEST_F(FolderScreens, TogglesUpdateTheSavingsAndTheHint) {
    scan(fullResult());
    auto& v = results();
    v.showTab(Tab::photos);
    ASSERT_NE(v.compressSection(), nullptr);
    EXPECT_EQ(v.compressSection()->deleteOriginalsSwitch(), nullptr);
    auto* list = v.compressSection()->list();
    ASSERT_EQ(list->rowCountShown(), 2);
    const std::int64_t before = state->selectedSavedBytes();
    const std::int64_t count = state->selectedCount();
    EXPECT_EQ(v.savingsText(), QString::fromStdString(formatEstimatedBytes(before)));
    EXPECT_EQ(v.hintText(), QString::fromStdString(L("folder.selectedHint", LNumber(count))));

    click(list->viewport(), list->rowParts(0).circle);
    EXPECT_FALSE(state->isSelected("/data/Trip/big1.jpg"));
    EXPECT_EQ(list->saving(0), 2'400'000);
    EXPECT_EQ(v.savingsText(), QString::fromStdString(formatEstimatedBytes(before - 2'400'000)));
    EXPECT_EQ(v.hintText(), QString::fromStdString(L("folder.selectedHint", LNumber(count - 1))));

    // The originals' switch: every video's tag and the hint speak of deletion.
    v.showTab(Tab::videos);
    auto* videos = v.compressSection();
    ASSERT_NE(videos, nullptr);
    EXPECT_EQ(videos->list()->tagText(0), test::text("folder.tag.lossless"));
    // The app's switch, not a bare check box, named for assistive tools and
    // turned with the keyboard.
    EXPECT_TRUE(videos->findChildren<QCheckBox*>().isEmpty());
    SwitchToggle* originals = videos->deleteOriginalsSwitch();
    ASSERT_NE(originals, nullptr);
    EXPECT_EQ(originals->accessibleName(), test::text("folder.video.deleteOriginal"));
    originals->setFocus(Qt::TabFocusReason);
    QTest::keyClick(originals, Qt::Key_Space);
    EXPECT_EQ(policy, FolderVideoOriginalPolicy::deleteAfterValidation);
    EXPECT_EQ(videos->list()->tagText(0), test::text("folder.video.deleteBadge"));
    EXPECT_EQ(v.hintText(), QString::fromStdString(L("folder.video.selectedDeleteHint", LNumber(count - 1))));
    click(videos->list()->viewport(), videos->list()->rowParts(0).circle);
    EXPECT_EQ(v.hintText(), QString::fromStdString(L("folder.selectedHint", LNumber(count - 2))));

    // Nothing chosen: nothing to save and nothing to start.
    state->setSelected(false, {"/data/Trip/b/a.jpg", "/data/Trip/s2.jpg", "/data/Trip/big2.jpg"});
    EXPECT_EQ(v.savingsText(), QString::fromStdString(formatBytes(0)));
    EXPECT_FALSE(v.executeButton()->isEnabled());
}

// A video whose picture is made smaller is never called lossless: its tag
// says the size it is scaled down to, whichever way it is turned; one already
// at or below the quality's size, and every photo, keeps the lossless tag.
TEST_F(FolderScreens, AVideoScaledDownIsTaggedWithItsNewSize) {
    struct Case {
        double width;
        double height;
        VideoQuality quality;
        QString tag;
    };
    const QString lossless = test::text("folder.tag.lossless");
    const Case cases[] = {
        {1920, 1080, VideoQuality::hd720, QString::fromStdString(L("folder.tag.scaledDown", "720"))},
        {1080, 1920, VideoQuality::hd720, QString::fromStdString(L("folder.tag.scaledDown", "720"))},
        {1280, 720, VideoQuality::sd540, QString::fromStdString(L("folder.tag.scaledDown", "540"))},
        {1280, 720, VideoQuality::hd720, lossless},
        {640, 360, VideoQuality::hd720, lossless},
    };
    ASSERT_NE(QString::fromStdString(L("folder.tag.scaledDown", "720")), lossless);
    for (const Case& c : cases) {
        FolderScanResult r = fullResult();
        r.videoQuality = c.quality;
        r.slimmableVideos[0].cropTrack.naturalSize = {c.width, c.height};
        scan(r);
        FolderCompressList& videos = show<FolderCompressList>(*state, thumbnails(), true);
        ASSERT_EQ(videos.rowCountShown(), 1);
        EXPECT_EQ(videos.tagText(0), c.tag) << c.width << "x" << c.height;
        FolderCompressList& photos = show<FolderCompressList>(*state, thumbnails(), false);
        for (int row = 0; row < photos.rowCountShown(); ++row) EXPECT_EQ(photos.tagText(row), lossless);
    }
}

// One figure per thing on the review: a row's size after is its shown size
// less its saving rounded alike, and the "can be freed" total says "about"
// exactly while it includes a re-encoding's estimate.
TEST_F(FolderScreens, TheReviewShowsOneFigurePerThing) {
    struct Case {
        std::int64_t size, saving, after;
    };
    for (const Case& c : {Case{6'400'000, 3'840'000, 2'000'000},          // not 2.56 MB, read "3 MB"
                          Case{6'400'000, 1'800'000, 4'000'000},          // "6 MB", "2 MB": not 4.6 MB
                          Case{1'240'000'000, 460'000'000, 700'000'000},  // tenths of a gigabyte
                          Case{800'400, 250'400, 550'000},                // whole kilobytes
                          Case{900, 300, 600},                            // bytes
                          Case{8'308'767, 7'680'000, 628'767},            // not "0 KB" for a small copy
                          Case{6'400'000, 9'000'000, 0},                  // never below zero
                          Case{6'400'000, -5, 6'000'000}})                // a negative saving saves nothing
        EXPECT_EQ(FolderScreenParts::shownAfterBytes(c.size, c.saving), c.after) << c.size << " " << c.saving;

    FolderScanResult r = fullResult();
    r.compressiblePhotos = {media("/data/Trip/big.jpg", 6'400'000)};
    scan(r);
    auto& v = results();
    v.showTab(Tab::photos);
    auto* list = v.compressSection()->list();
    ASSERT_EQ(list->rowCountShown(), 1);
    // "6 MB → about 2 MB" beside a saving of about 4 MB.
    ASSERT_EQ(formatBytes(6'400'000), formatBytes(6'000'000));
    ASSERT_EQ(formatBytes(list->saving(0)), formatBytes(4'000'000));
    EXPECT_EQ(list->afterText(0), QString::fromStdString(formatEstimatedBytes(2'000'000)));

    // Photos and a video to re-encode are chosen: the total is an estimate.
    EXPECT_EQ(v.savingsText(), QString::fromStdString(formatEstimatedBytes(state->selectedSavedBytes())));
    state->setSelected(false, FolderSelection::Section::photos);
    EXPECT_EQ(v.savingsText(), QString::fromStdString(formatEstimatedBytes(state->selectedSavedBytes())));
    // Only files to move to the Trash: their sizes are measured.
    state->setSelected(false, FolderSelection::Section::videos);
    ASSERT_GT(state->selectedSavedBytes(), 0);
    EXPECT_EQ(v.savingsText(), QString::fromStdString(formatBytes(state->selectedSavedBytes())));
    state->setSelected(true, {"/data/Trip/big.jpg"});
    EXPECT_EQ(v.savingsText(), QString::fromStdString(formatEstimatedBytes(state->selectedSavedBytes())));
}

// A video row's painted crop button has the crop title as its tooltip and
// its spoken label; a photo row has no such button and says nothing of it.
TEST_F(FolderScreens, TheCropButtonOfAVideoRowHasATooltipAndASpokenLabel) {
    scan(fullResult());
    auto& v = results();
    v.showTab(Tab::videos);
    ASSERT_NE(v.compressSection(), nullptr);
    auto* videos = v.compressSection()->list();
    ASSERT_GE(videos->rowCountShown(), 1);
    const QString title = test::text("video.crop.title");
    const auto parts = videos->rowParts(0);
    ASSERT_FALSE(parts.crop.isEmpty());
    EXPECT_EQ(videos->toolTipAt(parts.crop.center()), title);
    EXPECT_TRUE(videos->toolTipAt(parts.name.center()).isEmpty());
    EXPECT_EQ(videos->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), title);
    // A tooltip event over the button is taken, elsewhere it is not.
    QHelpEvent over(QEvent::ToolTip, parts.crop.center(), videos->viewport()->mapToGlobal(parts.crop.center()));
    EXPECT_TRUE(QCoreApplication::sendEvent(videos->viewport(), &over));
    EXPECT_TRUE(over.isAccepted());

    v.showTab(Tab::photos);
    auto* photos = v.compressSection()->list();
    ASSERT_GE(photos->rowCountShown(), 1);
    EXPECT_TRUE(photos->rowParts(0).crop.isEmpty());
    EXPECT_FALSE(photos->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).isValid());
}

// A compression row shows its file's picture in place of the kind's icon
// once the thumbnail is there; until then, and for a file that gives none,
// the icon stays.
TEST_F(FolderScreens, CompressionRowsShowTheirFilesPictureOrTheKindsIcon) {
    scan(fullResult());
    QThreadPool pool;
    const QRgb red = qRgb(200, 30, 40);
    PhotoThumbnailCache cache(
        pool,
        [&](const std::string& path, int maxPixel) -> std::optional<Image> {
            if (!path.ends_with("big1.jpg")) return std::nullopt;
            // Wider than tall: the picture fills the square, cut at its sides.
            Image image{maxPixel, maxPixel / 2, std::vector<std::uint8_t>(std::size_t(maxPixel * (maxPixel / 2) * 3))};
            for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
                image.rgb[i] = 200;
                image.rgb[i + 1] = 30;
                image.rgb[i + 2] = 40;
            }
            return image;
        },
        {});
    FolderCompressList& list = show<FolderCompressList>(*state, cache, false);
    ASSERT_EQ(list.rowCountShown(), 2);
    // Inside the rounded square, clear of the icon's glyph at its centre.
    const auto boxPoint = [&](int row) {
        const QRect box = list.rowParts(row).icon;
        EXPECT_EQ(box.size(), QSize(36, 36));
        return QPoint(box.left() + 4, box.center().y());
    };
    const auto pixel = [&](int row) { return list.viewport()->grab().toImage().pixel(boxPoint(row)); };
    const QRgb iconBox = Theme::purpleBg2().rgb();
    EXPECT_EQ(pixel(0), iconBox);  // still loading
    ASSERT_TRUE(processEventsUntil([&] {
        list.requestVisibleThumbnails();
        pool.waitForDone(10);
        return pixel(0) == red;
    }));
    const QImage shown = list.viewport()->grab().toImage();
    EXPECT_EQ(shown.pixel(list.rowParts(0).icon.center()), red);
    // The square's corners are cut round: outside them the row's white.
    EXPECT_NE(shown.pixel(list.rowParts(0).icon.topLeft()), red);
    EXPECT_EQ(pixel(1), iconBox);
    EXPECT_NE(shown.pixel(list.rowParts(1).icon.center()), iconBox);  // the glyph
}

// The crop button shows only on a video the crop can be made of: one whose
// pixels are not square, or which carries a clean aperture, has none, is
// not offered to a screen reader, and Return opens nothing on it.
TEST_F(FolderScreens, OnlyVideosACropCanBeMadeOfHaveTheCropButton) {
    FolderScanResult r = fullResult();
    VideoCropTrack wide;
    wide.pixelAspect = MediaRational{4, 3};
    VideoCropTrack aperture;
    aperture.cleanAperture = true;
    VideoCropTrack plain;
    plain.pixelAspect = MediaRational{1, 1};
    r.slimmableVideos = {FolderSlimmableVideo{media("/data/Trip/wide.mp4", 90'000'000, true), 30'000'000, wide},
                         FolderSlimmableVideo{media("/data/Trip/plain.mp4", 90'000'000, true), 30'000'000, plain},
                         FolderSlimmableVideo{media("/data/Trip/clap.mov", 90'000'000, true), 30'000'000, aperture}};
    scan(r);
    FolderCompressList& list = show<FolderCompressList>(*state, thumbnails(), true);
    ASSERT_EQ(list.rowCountShown(), 3);
    QSignalSpy crops(&list, &FolderCompressList::cropRequested);
    const QString title = test::text("video.crop.title");
    for (int row = 0; row < 3; ++row) {
        const bool offered = row == 1;
        EXPECT_EQ(list.cropOffered(row), offered) << row;
        EXPECT_EQ(list.rowParts(row).crop.isEmpty(), !offered) << row;
        EXPECT_EQ(list.model()->index(row, 0).data(Qt::AccessibleDescriptionRole).toString(),
                  offered ? title : QString())
            << row;
        list.setFocus();
        list.setCurrentIndex(list.model()->index(row, 0));
        QTest::keyClick(&list, Qt::Key_Return);
        EXPECT_EQ(crops.count(), offered ? 1 : 0) << row;
        crops.clear();
    }
}

// In a group of videos matched by content, the byte-identical copy is
// badged on its own cell (on its picture, drawn) and read out as one; the
// keeper, the contained clip and the photos' group have no badge.
TEST_F(FolderScreens, AnIdenticalCopyIsBadgedOnItsOwnCell) {
    FolderScanResult r = fullResult();
    r.duplicateGroups[1].exactCopyURLs = {"/data/Trip/clip copy.mov"};
    scan(r);
    EXPECT_TRUE(state->isSelected("/data/Trip/clip copy.mov"));
    FolderGroupList& list = show<FolderGroupList>(*state, thumbnails(), FolderScanResult::KeeperGroupKind::duplicate);
    const QString badge = test::text("video.exactCopy.badge");
    const QImage shown = list.viewport()->grab().toImage();
    for (int group = 0; group < list.groupCount(); ++group) {
        for (int member = 0; member < list.memberCount(group); ++member) {
            const bool copy = list.memberURL(group, member) == "/data/Trip/clip copy.mov";
            const auto parts = list.cellParts(group, member);
            EXPECT_EQ(parts.exactCopy.isEmpty(), !copy) << group << member;
            EXPECT_EQ(list.memberAccessibleText(group, member).contains(badge), copy) << group << member;
            if (!copy) continue;
            EXPECT_TRUE(parts.thumb.contains(parts.exactCopy));
            EXPECT_FALSE(parts.exactCopy.intersects(parts.circle));
            EXPECT_FALSE(parts.exactCopy.intersects(parts.keeperMark));
            EXPECT_EQ(shown.pixel(parts.exactCopy.left() + 3, parts.exactCopy.center().y()), Theme::blue().rgb());
        }
    }
}

// A member's folder line tells its folder's path as its tooltip and reads
// as the reveal action with the folder; a video's picture carries the hint
// of what its preview is for, a photo's none; the keeper's badge says it is
// kept.
TEST_F(FolderScreens, AMembersCellHasItsFolderTooltipRevealLabelPictureHintAndKeptBadge) {
    scan(fullResult());
    FolderGroupList& list = show<FolderGroupList>(*state, thumbnails(), FolderScanResult::KeeperGroupKind::duplicate);
    const QString reveal = test::text("common.revealInFinder");
    const QString videoHint = test::text("video.duplicates.review");
    struct Case {
        int group;
        int member;
        QString folder;    // the tooltip
        QString location;  // the line as shown
        bool video;
    };
    const Case cases[] = {
        {0, 0, QStringLiteral("/data/Trip"), QStringLiteral("Trip"), false},
        {0, 1, QStringLiteral("/data/Trip/b"), QStringLiteral("Trip/b"), false},
        {1, 0, QStringLiteral("/data/Trip"), QStringLiteral("Trip"), true},
    };
    for (const Case& c : cases) {
        const auto parts = list.cellParts(c.group, c.member);
        EXPECT_EQ(list.locationToolTip(c.group, c.member), c.folder) << c.group << c.member;
        EXPECT_EQ(list.toolTipAt(parts.location.center()), c.folder) << c.group << c.member;
        EXPECT_TRUE(list.toolTipAt(parts.thumb.center()).isEmpty());
        EXPECT_EQ(list.locationAccessibleLabel(c.group, c.member), reveal + QStringLiteral(" \u00B7 ") + c.location);
        EXPECT_EQ(list.thumbnailAccessibleHint(c.group, c.member), c.video ? videoHint : QString());
        // The member with the keyboard answers for its row.
        list.setFocusedMember(c.group, c.member);
        const QModelIndex row = list.model()->index(c.group, 0);
        EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), c.folder);
        const QString description = row.data(Qt::AccessibleDescriptionRole).toString();
        EXPECT_TRUE(description.contains(list.locationAccessibleLabel(c.group, c.member))) << description.toStdString();
        EXPECT_EQ(description.contains(videoHint), c.video) << description.toStdString();
    }
    // The help event over the folder line is taken; over the picture it is not.
    const auto parts = list.cellParts(0, 1);
    QHelpEvent over(QEvent::ToolTip, parts.location.center(), list.viewport()->mapToGlobal(parts.location.center()));
    QCoreApplication::sendEvent(list.viewport(), &over);
    EXPECT_TRUE(over.isAccepted());
    QHelpEvent off(QEvent::ToolTip, parts.thumb.center(), list.viewport()->mapToGlobal(parts.thumb.center()));
    QCoreApplication::sendEvent(list.viewport(), &off);
    EXPECT_FALSE(off.isAccepted());

    // The keeper's badge is drawn with the folder tool's own word.
    ASSERT_NE(test::text("folder.keep"), test::text("photo.keep"));
    test::TextRecordingDevice device;
    list.viewport()->render(&device);
    const QRect badge = list.cellParts(0, list.keeperIndex(0)).keeperMark;
    QStringList inBadge;
    for (const auto& t : device.engine.texts)
        if (badge.contains(t.at.toPoint())) inBadge << t.text;
    EXPECT_TRUE(inBadge.join(QString()).contains(test::text("folder.keep"))) << inBadge.join('|').toStdString();
    EXPECT_FALSE(inBadge.join(QString()).contains(test::text("photo.keep")));
}

TEST_F(FolderScreens, SelectAllFlipsItsTitleAndCoversEveryCopyOfTheSection) {
    scan(fullResult());
    auto& v = results();
    auto* button = v.groupSection()->selectAll();
    // The content-compared copies start unchosen.
    EXPECT_EQ(button->title(), test::text("video.crop.selectAll"));
    button->button()->click();
    EXPECT_TRUE(state->isSelected("/data/Trip/clip copy.mov"));
    EXPECT_TRUE(state->isSelected("/data/Trip/clip part.mov"));
    EXPECT_EQ(button->title(), test::text("video.crop.deselectAll"));
    button->button()->click();
    EXPECT_FALSE(state->isSelected("/data/Trip/b/a.jpg"));
    EXPECT_EQ(button->title(), test::text("video.crop.selectAll"));

    v.showTab(Tab::photos);
    auto* photos = v.compressSection();
    EXPECT_EQ(photos->selectAll()->title(), test::text("video.crop.deselectAll"));
    state->toggle("/data/Trip/big2.jpg");
    EXPECT_EQ(photos->selectAll()->title(), test::text("video.crop.selectAll"));
    state->toggle("/data/Trip/big2.jpg");
    EXPECT_EQ(photos->selectAll()->title(), test::text("video.crop.deselectAll"));
}

TEST_F(FolderScreens, MakingAMemberTheKeeperMovesTheBadge) {
    scan(fullResult());
    auto& v = results();
    auto* list = v.groupSection()->list();
    ASSERT_EQ(list->keeperIndex(0), 0);
    const auto parts = list->cellParts(0, 1);
    // The button appears only while the pointer is over the picture.
    QTest::mouseMove(list->viewport(), parts.thumb.center());
    ASSERT_EQ(list->hovered(), std::optional(std::pair(0, 1)));
    const auto button = list->cellParts(0, 1).keeperMark;
    QTest::mouseMove(list->viewport(), button.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(list->keeperIndex(0), 1);
    EXPECT_EQ(state->result()->duplicateGroups[0].keeper.url, "/data/Trip/b/a.jpg");
    // The former keeper is now a copy, chosen for removal.
    EXPECT_TRUE(state->isSelected("/data/Trip/a.jpg"));

    // A copy's circle toggles it once.
    const auto circle = list->cellParts(0, 0).circle;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, circle.center());
    EXPECT_FALSE(state->isSelected("/data/Trip/a.jpg"));
}

TEST_F(FolderScreens, ThumbnailsAreAskedForOnceAndAnUndecodableFileKeepsItsPlaceholder) {
    scan(fullResult());
    QThreadPool pool;
    std::atomic<int> calls{0};
    PhotoThumbnailCache cache(pool,
                              [&](const std::string& path, int maxPixel) -> std::optional<Image> {
                                  ++calls;
                                  if (path.ends_with("b/a.jpg")) return std::nullopt;
                                  return Image{
                                      maxPixel, maxPixel / 2,
                                      std::vector<std::uint8_t>(std::size_t(maxPixel * (maxPixel / 2) * 3), 90)};
                              },
                              {});
    FolderGroupList& list = show<FolderGroupList>(*state, cache, FolderScanResult::KeeperGroupKind::duplicate);
    // The list's own request timer, started by the paint, is due by the time
    // the loads come back, as on a busy machine: it must not ask again for
    // what has failed since the paint.
    const auto settleLoads = [&] {
        list.viewport()->repaint();
        list.requestVisibleThumbnails();
        pool.waitForDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCoreApplication::processEvents();
        pool.waitForDone();
        QCoreApplication::processEvents();
    };
    settleLoads();
    const int first = calls.load();
    EXPECT_EQ(first, 5);  // every member on screen, once
    EXPECT_NE(cache.cached(folderThumbKey(media("/data/Trip/a.jpg", 1000))), nullptr);
    EXPECT_EQ(cache.cached(folderThumbKey(media("/data/Trip/b/a.jpg", 1000))), nullptr);
    // Painted again and again: nothing is decoded twice, the failed file
    // included.
    settleLoads();
    settleLoads();
    EXPECT_EQ(calls.load(), first);
}

// A card copies its picture and its circle as pixmaps made beforehand (the
// picture's tile off the main thread), at whole pixels and without
// smoothing: no picture is scaled or cut on the main thread while it paints.
TEST_F(FolderScreens, CardsCopyTheirPicturesAndCirclesMadeBeforehand) {
    scan(fullResult());
    QThreadPool pool;
    PhotoThumbnailCache cache(pool,
                              [](const std::string&, int maxPixel) -> std::optional<Image> {
                                  return Image{
                                      maxPixel, maxPixel / 2,
                                      std::vector<std::uint8_t>(std::size_t(maxPixel * (maxPixel / 2) * 3), 90)};
                              },
                              {});
    FolderGroupList& list = show<FolderGroupList>(*state, cache, FolderScanResult::KeeperGroupKind::duplicate);
    // The first card painted on the recording device, with smoothing on at
    // the start, as the list's own painter may have it.
    const auto paintFirstCard = [&] {
        test::RecordingDevice device;
        {
            QPainter painter(&device);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QModelIndex index = list.model()->index(0, 0);
            QStyleOptionViewItem option;
            option.rect = list.visualRect(index);
            option.widget = &list;
            list.itemDelegate()->paint(&painter, option, index);
        }
        return device.engine.recorded;
    };
    const int members = list.memberCount(0);
    ASSERT_EQ(members, 2);
    ASSERT_TRUE(processEventsUntil([&] {
        list.viewport()->repaint();
        list.requestVisibleThumbnails();
        pool.waitForDone(10);
        int pictures = 0;
        for (const auto& copy : paintFirstCard().copies) {
            const QImage image = copy.pixmap.toImage();
            if (image.width() == FolderGroupList::kThumbSide &&
                image.pixel(image.width() / 2, image.height() / 2) == qRgb(90, 90, 90))
                ++pictures;
        }
        return pictures == members;
    }));
    const auto recorded = paintFirstCard();
    EXPECT_EQ(recorded.images, 0);
    // Both pictures and the copy's circle; the keeper has none.
    EXPECT_EQ(recorded.copies.size(), std::size_t(2 * members - 1));
    for (const auto& copy : recorded.copies) {
        EXPECT_FALSE(copy.smooth);
        EXPECT_EQ(copy.target.size(), copy.source.size());
    }
}

TEST_F(FolderScreens, StageRowsShowDoneRunningAndPending) {
    using Mark = FolderScanningView::StageMark;
    EXPECT_EQ(FolderScanningView::stageMarks(std::nullopt),
              (std::array{Mark::pending, Mark::pending, Mark::pending, Mark::pending}));
    stageBeforeGate = FolderScanStage::similar;
    scanResult = fullResult();
    state->pick("/data/Trip");
    auto& v = show<FolderScanningView>(*state);
    ASSERT_TRUE(processEventsUntil([&] { return state->stage() == FolderScanStage::similar; }));
    EXPECT_EQ(v.shownMark(0), Mark::done);
    EXPECT_EQ(v.shownMark(1), Mark::done);
    EXPECT_EQ(v.shownMark(2), Mark::current);
    EXPECT_EQ(v.shownMark(3), Mark::pending);
    EXPECT_TRUE(v.stageDetailText().isEmpty());
    EXPECT_EQ(v.titleText(), QString::fromStdString(L("folder.scanning.title", "Trip")));
    EXPECT_TRUE(v.subtitleShown());
    // Cancel returns the tool to its landing at once.
    v.cancelButton()->click();
    EXPECT_EQ(state->flow(), FolderCleanFlow::idle);
}

// The video counts come with every video: they change their line, not the
// stage rows, which change when a stage ends.
TEST_F(FolderScreens, TheVideoCountsChangeInPlaceAndTheRowsWhenAStageEnds) {
    using Phase = FolderVideoProgress::Phase;
    using Mark = FolderScanningView::StageMark;
    state->engines.scanner = [this](const std::string&, VideoQuality, const FolderCleanState::StageHandler& onStage,
                                    const FolderCleanState::VideoAnalysisHandler& onVideo, std::stop_token) {
        onStage(FolderScanStage::dedup);
        for (int done = 1; done <= 3; ++done) onVideo(FolderVideoProgress{Phase::analyzing, done, 3});
        onStage(FolderScanStage::similar);
        gate.wait();
        return scanResult;
    };
    auto& v = show<FolderScanningView>(*state);
    std::vector<QString> counts;
    std::vector<QList<QLabel*>> labelsAtEachCount;
    QObject::connect(state.get(), &FolderCleanState::scanVideoProgressChanged, &v, [&] {
        counts.push_back(v.stageDetailText());
        labelsAtEachCount.push_back(v.findChildren<QLabel*>());
    });
    state->pick("/data/Trip");
    ASSERT_TRUE(processEventsUntil([&] { return state->stage() == FolderScanStage::similar; }));
    // The last: the next stage's rows, without counts.
    ASSERT_EQ(counts.size(), 4);
    for (int done = 1; done <= 3; ++done)
        EXPECT_EQ(counts[done - 1].toStdString(),
                  FolderProgressText::videoAnalysis(FolderVideoProgress{Phase::analyzing, done, 3}));
    EXPECT_EQ(labelsAtEachCount[1], labelsAtEachCount[0]);
    EXPECT_EQ(labelsAtEachCount[2], labelsAtEachCount[0]);
    EXPECT_TRUE(counts[3].isEmpty());
    EXPECT_NE(labelsAtEachCount[3], labelsAtEachCount[0]);
    EXPECT_EQ(v.shownMark(1), Mark::done);
    EXPECT_EQ(v.shownMark(2), Mark::current);
    EXPECT_TRUE(v.stageDetailText().isEmpty());
}

// Within one video count the bar moves with the samples read, the count text
// stays; a fraction held back for coalescing still arrives.
TEST_F(FolderScreens, TheBarMovesWithinAVideoWhileItsCountStays) {
    using Phase = FolderVideoProgress::Phase;
    state->engines.scanner = [this](const std::string&, VideoQuality, const FolderCleanState::StageHandler& onStage,
                                    const FolderCleanState::VideoAnalysisHandler& onVideo, std::stop_token) {
        onStage(FolderScanStage::dedup);
        onVideo(FolderVideoProgress{Phase::analyzing, 1, 4, 0.25});
        onVideo(FolderVideoProgress{Phase::analyzing, 1, 4, 0.3});
        onVideo(FolderVideoProgress{Phase::analyzing, 1, 4, 0.4});
        gate.wait();
        return scanResult;
    };
    auto& v = show<FolderScanningView>(*state);
    EXPECT_FALSE(v.barPerMille().has_value());
    state->pick("/data/Trip");
    ASSERT_TRUE(processEventsUntil([&] { return v.barPerMille() == 400; }));
    EXPECT_EQ(v.stageDetailText().toStdString(),
              FolderProgressText::videoAnalysis(FolderVideoProgress{Phase::analyzing, 1, 4}));
}

// A video's progress comes many times a second: it moves its row's texts
// and bar; a video that starts or ends brings the rows anew.
TEST_F(FolderScreens, AVideosProgressMovesItsRowInPlace) {
    using Phase = FolderVideoWorkPhase;
    state->engines.videoCompressor = [this](const std::vector<FolderMediaFile>& files, VideoQuality,
                                            FolderVideoOriginalPolicy, const FolderCleanState::VideoDone& done,
                                            const FolderCleanState::VideoWorkProgress& progress, std::stop_token) {
        progress(files[0], Phase::compressing, 0.1);
        progress(files[0], Phase::compressing, 0.425);
        progress(files[0], Phase::verifying, 0.5);
        done(files[0]);
        gate.wait();
        FolderCleanOutcome o;
        o.processed = int(files.size());
        return o;
    };
    scan(fullResult());
    auto& v = show<FolderProgressView>(*state, QString("Cleaning"));
    struct Seen {
        std::vector<FolderVideoProgressRow*> rows;
        QString phase, percent;
    };
    std::vector<Seen> seen;
    QObject::connect(state.get(), &FolderCleanState::videoProgressItemsChanged, &v, [&] {
        const auto& rows = v.videoRows();
        seen.push_back(
            {rows, rows.empty() ? QString() : rows[0]->phaseText(), rows.empty() ? QString() : rows[0]->percentText()});
    });
    state->execute();
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 4; }));
    ASSERT_EQ(seen[0].rows.size(), 1);
    EXPECT_EQ(seen[0].percent, "10%");
    EXPECT_EQ(seen[1].rows, seen[0].rows);
    EXPECT_EQ(seen[1].percent, "42%");
    EXPECT_EQ(seen[2].rows, seen[0].rows);
    EXPECT_EQ(seen[2].phase, test::text("folder.working.verifying"));
    EXPECT_EQ(seen[2].percent, "50%");
    EXPECT_TRUE(seen[3].rows.empty());
}

TEST(FolderProgress, BarsClampTheirFractionAndPercentagesCutTowardZero) {
    test::uiApplication();
    EXPECT_EQ(FolderProgressView::barValue(1.3), FolderProgressView::kBarSteps);
    EXPECT_EQ(FolderProgressView::barValue(-0.1), 0);
    EXPECT_EQ(FolderProgressView::barValue(std::nan("")), 0);
    const std::pair<double, const char*> percents[] = {
        {0.425, "42%"}, {0.999, "99%"}, {1.0, "100%"}, {0, "0%"}, {0.29, "29%"}};
    for (const auto& [fraction, text] : percents) EXPECT_EQ(FolderProgressView::percentText(fraction), text);

    const FolderVideoProgressRow compressing({"/v/a.mp4", "a.mp4", FolderVideoWorkPhase::compressing, 0.425});
    EXPECT_EQ(compressing.percentText(), "42%");
    EXPECT_EQ(compressing.phaseText(), test::text("folder.working.currentVideo"));
    const FolderVideoProgressRow verifying({"/v/b.mp4", "b.mp4", FolderVideoWorkPhase::verifying, 1.3});
    EXPECT_EQ(verifying.phaseText(), test::text("folder.working.verifying"));
    EXPECT_EQ(verifying.barValue(), FolderProgressView::kBarSteps);
}

// The done screen says what went to the Trash as moved there, and "freed"
// only for what left the disk.
TEST_F(FolderScreens, TheDoneScreenCallsFreedOnlyWhatLeftTheDisk) {
    const auto outcome = [](std::int64_t trashed, std::int64_t freed) {
        FolderCleanOutcome o;
        o.processed = 2;
        o.freedBytes = trashed + freed;
        o.trashedBytes = trashed;
        o.diskFreedBytes = freed;
        return o;
    };
    const struct {
        FolderCleanOutcome outcome;
        std::string summary;
    } cases[] = {
        {outcome(134'000'000, 0), L("folder.done.summaryTrashed", "2", formatBytes(134'000'000))},
        {outcome(134'000'000, 11'000'000),
         L("folder.done.summaryTrashedFreed", "2", formatBytes(134'000'000), formatBytes(11'000'000))},
        {outcome(0, 11'000'000), LP("folder.done.summary", 2, formatBytes(11'000'000))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderDoneView::summaryFor(c.outcome), c.summary);
        auto& v = show<FolderDoneView>(*state, c.outcome);
        EXPECT_EQ(v.summaryText(), QString::fromStdString(c.summary));
    }
    // In English, as the user reads it.
    EXPECT_EQ(FolderDoneView::summaryFor(outcome(134'000'000, 0)),
              "Files cleaned up: 2 \u00B7 Moved to the Trash: " + formatBytes(134'000'000));
}

// Every failure is reachable (the first five with their reasons, the rest
// behind a link) and the dropped-frame notes stand under their own heading.
TEST_F(FolderScreens, TheDoneScreenCountsEveryFailureAndListsTheFirstFive) {
    FolderCleanOutcome outcome;
    outcome.processed = 3;
    for (int i = 0; i < 7; ++i) outcome.recordFailure("f" + std::to_string(i) + ".jpg", "gone");
    for (int i = 0; i < 8; ++i) outcome.droppedFrameRecords.push_back({"v" + std::to_string(i) + ".mp4", i + 1, 100});
    auto& v = show<FolderDoneView>(*state, outcome);
    EXPECT_EQ(v.titleText(), test::text("cleanup.result.partial"));
    EXPECT_EQ(v.failureBannerText(), QString::fromStdString(LP("folder.done.failed", 7)));
    EXPECT_TRUE(v.failureBannerText().contains("7"));
    EXPECT_EQ(v.failureLines().size(), 5);
    EXPECT_EQ(v.failureRestLines(), (QStringList{"f5.jpg", "f6.jpg"}));
    QAbstractButton* more = v.failureMoreButton();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QString::fromStdString(LP("folder.done.failedMore", 2)));
    const auto restShown = [&] {
        int shown = 0;
        for (const auto* label : v.findChildren<QLabel*>())
            if (label->text() == "f6.jpg" && label->isVisible()) ++shown;
        return shown;
    };
    EXPECT_EQ(restShown(), 0);
    EXPECT_TRUE(more->isVisible());
    more->setFocus(Qt::TabFocusReason);
    QTest::keyClick(more, Qt::Key_Space);
    EXPECT_EQ(restShown(), 1);
    EXPECT_FALSE(more->isVisible());
    EXPECT_EQ(v.droppedHeadingText(), test::text("folder.done.droppedTitle"));
    ASSERT_EQ(v.droppedLines().size(), 6);
    // The most damaged first; the two least damaged are summed up.
    EXPECT_EQ(v.droppedLines().front(),
              QString::fromStdString(L("folder.corrupted.doneDetail", "v7.mp4", "100", "108")));
    EXPECT_EQ(v.droppedRestText(), QString::fromStdString(L("folder.corrupted.doneMore", "2", "200", "203")));
    EXPECT_EQ(v.damagedReviewButton(), nullptr);

    const auto& empty = show<FolderDoneView>(*state, FolderCleanOutcome{});
    EXPECT_EQ(empty.titleText(), test::text("cleanup.result.empty"));
    EXPECT_EQ(empty.summaryText(), QString::fromStdString(LP("folder.done.summary", 0, formatBytes(0))));
    EXPECT_TRUE(empty.failureBannerText().isEmpty());
    EXPECT_TRUE(empty.droppedRestText().isEmpty());
    EXPECT_TRUE(empty.droppedHeadingText().isEmpty());
    EXPECT_EQ(empty.failureMoreButton(), nullptr);

    // Merged steps: a detail covers the failure of its own path only, so a
    // second file of the same name is still listed.
    FolderCleanOutcome first;
    first.recordFailure("a.jpg", "gone", "/data/Trip/a.jpg");
    FolderCleanOutcome second;
    second.recordFailure("a.jpg", "busy", "/data/Trip/b/a.jpg");
    for (int i = 0; i < 5; ++i) second.recordFailure("g" + std::to_string(i) + ".jpg", "busy");
    first.merge(second);
    const auto& merged = show<FolderDoneView>(*state, first);
    EXPECT_EQ(merged.failureLines().size(), 5);
    EXPECT_EQ(merged.failureRestLines(), (QStringList{"g3.jpg", "g4.jpg"}));
}

TEST(FolderCorruptedReview, RatioAndRunTexts) {
    test::uiApplication();
    EXPECT_EQ(FolderCorruptedReviewView::ratioText(0.1234), "12.3%");
    EXPECT_EQ(FolderCorruptedReviewView::ratioText(0), "0.0%");
    const std::pair<double, std::string> runs[] = {
        {0, L("done.durationSec", "1")},         {0.4, L("done.durationSec", "1")},
        {1.5, L("done.durationSec", "2")},       {59.4, L("done.durationSec", "59")},
        {59.5, L("done.durationMin", "1", "0")}, {125, L("done.durationMin", "2", "5")},
    };
    for (const auto& [seconds, text] : runs)
        EXPECT_EQ(FolderCorruptedReviewView::runText(seconds), QString::fromStdString(text)) << seconds;
}

TEST_F(FolderScreens, DamagedVideosAreReachedFromTheReportAndReencodedOnlyAfterConfirming) {
    FolderCleanOutcome found;
    found.processed = 1;
    found.corruptedVideos = {media("/data/Trip/old.avi", 800'000, true), media("/data/Trip/cut.mp4", 400'000, true)};
    state->engines.trasher = [found](const std::vector<FolderMediaFile>&, const std::map<std::string, FolderMediaFile>&,
                                     const FolderCleanState::ItemDone&) { return found; };
    state->engines.corruptedStatsScanner = [](const std::string&) {
        CorruptedStreamStats::Report report;
        report.totalSamples = 1000;
        report.badSamples = 123;
        report.longestRun = 45;
        report.nominalFrameRate = 30;
        return std::optional(report);
    };
    std::vector<std::string> reencoded;
    state->engines.corruptedCompressor = [&](const std::vector<FolderMediaFile>& files, VideoQuality,
                                             const FolderCleanState::ItemDone&, std::stop_token) {
        for (const auto& f : files) reencoded.push_back(f.url);
        FolderCleanOutcome o;
        o.processed = int(files.size());
        return o;
    };
    FolderScanResult dupsOnly;
    dupsOnly.duplicateGroups = fullResult().duplicateGroups;
    scan(dupsOnly);
    auto& view = show<FolderCleanView>(*state, FolderChooser{});
    qobject_cast<FolderResultsView*>(view.screen())->executeButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return state->flow() == FolderCleanFlow::done; }));
    auto* done = qobject_cast<FolderDoneView*>(view.screen());
    ASSERT_NE(done, nullptr);
    ASSERT_NE(done->damagedReviewButton(), nullptr);
    done->damagedReviewButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return state->flow() == FolderCleanFlow::corruptedReview; }));
    auto* review = qobject_cast<FolderCorruptedReviewView*>(view.screen());
    ASSERT_NE(review, nullptr);
    auto rows = review->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->detailText(),
              QString::fromStdString(L("folder.corrupted.itemDetail", "12.3%", L("done.durationSec", "2"))));
    // Nothing chosen: the start button does not react.
    EXPECT_FALSE(review->startButton()->isEnabled());
    rows[1]->circle()->click();
    EXPECT_EQ(review->footerText(), QString::fromStdString(L("folder.selectedHint", "1")));
    ASSERT_TRUE(review->startButton()->isEnabled());
    const auto button = [&](QMessageBox::ButtonRole role) -> QAbstractButton* {
        for (auto* b : review->confirmation()->buttons())
            if (review->confirmation()->buttonRole(b) == role) return b;
        return nullptr;
    };
    review->startButton()->click();
    ASSERT_NE(review->confirmation(), nullptr);
    // Cancelling leaves everything as it was.
    ASSERT_NE(button(QMessageBox::RejectRole), nullptr);
    button(QMessageBox::RejectRole)->click();
    EXPECT_EQ(state->flow(), FolderCleanFlow::corruptedReview);
    EXPECT_TRUE(state->isCorruptedSelected("/data/Trip/cut.mp4"));
    ASSERT_TRUE(processEventsUntil([&] { return review->confirmation() == nullptr; }));
    review->startButton()->click();
    ASSERT_NE(review->confirmation(), nullptr);
    QAbstractButton* go = button(QMessageBox::DestructiveRole);
    ASSERT_NE(go, nullptr);
    go->click();
    ASSERT_TRUE(processEventsUntil([&] { return state->flow() == FolderCleanFlow::done; }));
    EXPECT_EQ(reencoded, std::vector<std::string>{"/data/Trip/cut.mp4"});
}

// The scan's damaged videos are no part of the cleanup: the results and the
// "nothing found" screen each lead to their review by a card, from the
// keyboard too, and the review comes back to the screen it left. A video
// without its index offers no choice there and no size to come.
TEST_F(FolderScreens, TheResultsAndTheEmptyScreenLeadToTheDamagedVideos) {
    state->engines.corruptedStatsScanner = [](const std::string&) {
        CorruptedStreamStats::Report report;
        report.totalSamples = 100;
        report.badSamples = 10;
        return std::optional(report);
    };
    const std::vector damaged{
        FolderDamagedVideo{media("/data/Trip/cut.mp4", 300'000, true), FolderDamagedVideo::Kind::truncated},
        FolderDamagedVideo{media("/data/Trip/noindex.mp4", 200'000, true), FolderDamagedVideo::Kind::indexMissing}};
    FolderScanResult withFindings = fullResult();
    withFindings.damagedVideos = damaged;
    FolderScanResult onlyDamaged;
    onlyDamaged.damagedVideos = damaged;
    const auto cardOf = [](QWidget* screen) -> FolderDamagedCard* {
        if (auto* r = qobject_cast<FolderResultsView*>(screen)) return r->damagedCard();
        if (auto* e = qobject_cast<FolderEmptyView*>(screen)) return e->damagedCard();
        return nullptr;
    };
    const std::pair<FolderScanResult, FolderCleanFlow> cases[] = {{withFindings, FolderCleanFlow::results},
                                                                  {onlyDamaged, FolderCleanFlow::empty}};
    for (const auto& [result, flow] : cases) {
        SCOPED_TRACE(int(flow));
        state->backToLanding();
        scan(result);
        ASSERT_EQ(state->flow(), flow);
        auto& view = show<FolderCleanView>(*state, FolderChooser{});
        FolderDamagedCard* card = cardOf(view.screen());
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(card->text(), QString::fromStdString(LP("folder.damaged.found", 2, formatBytes(500'000))));
        SecondaryButton* open = card->button();
        ASSERT_TRUE(open->focusPolicy() & Qt::TabFocus);
        open->setFocus(Qt::TabFocusReason);
        QTest::keyClick(open, Qt::Key_Space);
        ASSERT_TRUE(processEventsUntil([&] { return state->flow() == FolderCleanFlow::corruptedReview; }));
        auto* review = qobject_cast<FolderCorruptedReviewView*>(view.screen());
        ASSERT_NE(review, nullptr);
        const auto rows = review->rows();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_NE(rows[0]->circle(), nullptr);
        EXPECT_FALSE(rows[0]->estimateText().isEmpty());
        EXPECT_EQ(rows[1]->circle(), nullptr);
        EXPECT_TRUE(rows[1]->estimateText().isEmpty());
        EXPECT_EQ(rows[1]->detailText(), test::text("folder.corrupted.indexMissing"));
        review->backButton()->click();
        ASSERT_TRUE(processEventsUntil([&] { return view.shownFlow() == flow; }));
        EXPECT_NE(cardOf(view.screen()), nullptr);
    }

    // Without damaged videos neither screen has the card.
    state->backToLanding();
    scan(fullResult());
    EXPECT_EQ(results().damagedCard(), nullptr);
    state->backToLanding();
    scan(FolderScanResult{});
    EXPECT_EQ(show<FolderEmptyView>(*state, FolderChooser{}).damagedCard(), nullptr);
}

// The crop button of a video row opens the crop editor on that video (the
// real one, with no factory installed), not the preview sheet.
TEST_F(FolderScreens, TheCropButtonOpensTheCropEditorOnThatVideo) {
    scan(fullResult());
    auto& view = show<FolderCleanView>(*state, FolderChooser{});
    auto* results = qobject_cast<FolderResultsView*>(view.screen());
    ASSERT_NE(results, nullptr);
    results->showTab(Tab::videos);
    ASSERT_NE(results->compressSection(), nullptr);
    FolderCompressList* list = results->compressSection()->list();
    ASSERT_TRUE(processEventsUntil([&] { return list->isVisible() && list->viewport()->height() > 0; }));
    const QRect crop = list->rowParts(0).crop;
    ASSERT_FALSE(crop.isEmpty());
    click(list->viewport(), crop);
    auto* editor = qobject_cast<VideoCropEditor*>(view.cropSheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->session().url(), std::filesystem::path("/data/Trip/long.mp4"));
    EXPECT_EQ(view.previewSheet(), nullptr);
    editor->reject();
    views.clear();
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(FolderScreens, ThePickerHandsOnlyAChosenFolderToTheState) {
    int asked = 0;
    const FolderChooser cancel = [&](QWidget*) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    EXPECT_FALSE(presentFolderPicker(*state, cancel, nullptr));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(state->flow(), FolderCleanFlow::idle);

    scanResult = FolderScanResult{};
    auto& view = show<FolderCleanView>(*state, [](QWidget*) { return std::optional<std::string>("/data/Trip"); });
    EXPECT_TRUE(presentFolderPicker(
        *state, [](QWidget*) { return std::optional<std::string>("/data/Trip"); }, nullptr));
    EXPECT_EQ(state->rootURL(), "/data/Trip");
    ASSERT_TRUE(processEventsUntil([&] { return state->flow() == FolderCleanFlow::empty; }));
    auto* empty = qobject_cast<FolderEmptyView*>(view.screen());
    ASSERT_NE(empty, nullptr);
    empty->backButton()->click();
    EXPECT_EQ(state->flow(), FolderCleanFlow::idle);
}

// The folder dialog speaks the app's language: its title and every label,
// not Qt's English "Find Directory".
TEST_F(FolderScreens, TheFolderDialogHasTheToolsTitleAndLabels) {
    const auto dialog = folderDialog(nullptr);
    EXPECT_EQ(dialog->windowTitle(), test::text("folder.picker.title"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    const std::pair<QFileDialog::DialogLabel, const char*> labels[] = {
        {QFileDialog::Accept, "folder.entry.choose"},
        {QFileDialog::Reject, "common.cancel"},
        {QFileDialog::LookIn, "folder.picker.lookIn"},
        {QFileDialog::FileName, "folder.picker.folder"},
        {QFileDialog::FileType, "folder.picker.fileType"}};
    for (const auto& [label, key] : labels) EXPECT_EQ(dialog->labelText(label), test::text(key)) << key;
}

// The empty screen names the folder it looked through, as "~/…", and gives
// the damaged-videos card room beside its button.
TEST_F(FolderScreens, TheEmptyScreenNamesItsFolderAndGivesTheDamagedCardRoom) {
    const std::string folder = (homeFolder() / "Pictures" / "Trip").string();
    scanResult = FolderScanResult{};
    scanResult.damagedVideos = {
        FolderDamagedVideo{media(folder + "/cut.mp4", 300'000, true), FolderDamagedVideo::Kind::truncated}};
    state->pick(folder);
    ASSERT_TRUE(processEventsUntil([&] { return state->flow() == FolderCleanFlow::empty; }));
    auto& view = show<FolderEmptyView>(*state, FolderChooser{});
    view.resize(960, 700);
    QCoreApplication::processEvents();
    ASSERT_NE(view.folderLabel(), nullptr);
    EXPECT_EQ(view.folderLabel()->text(), QString::fromStdString("~/Pictures/Trip"));
    EXPECT_TRUE(view.folderLabel()->isVisible());
    const int middle = view.folderLabel()->mapTo(&view, view.folderLabel()->rect().center()).x();
    EXPECT_NEAR(middle, view.width() / 2, 2);
    ASSERT_NE(view.damagedCard(), nullptr);
    EXPECT_EQ(view.damagedCard()->width(), FolderEmptyView::kDamagedCardWidth);
}

TEST_F(FolderScreens, DeletingOriginalsStartsOnlyFromTheConfirmedReview) {
    policy = FolderVideoOriginalPolicy::deleteAfterValidation;
    scan(fullResult());
    auto& view = show<FolderCleanView>(*state, FolderChooser{});
    auto* results = qobject_cast<FolderResultsView*>(view.screen());
    ASSERT_NE(results, nullptr);
    results->executeButton()->click();
    EXPECT_EQ(state->flow(), FolderCleanFlow::results);
    auto* sheet = results->reviewSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->canConfirm());
    sheet->confirmButton()->click();
    EXPECT_EQ(state->flow(), FolderCleanFlow::working);
    ASSERT_TRUE(processEventsUntil([&] { return state->flow() == FolderCleanFlow::done; }));
    EXPECT_EQ(videoRuns, 1);
    EXPECT_NE(qobject_cast<FolderDoneView*>(view.screen()), nullptr);
}

TEST_F(FolderScreens, WithoutDeletionTheButtonStartsTheCleanupAtOnce) {
    scan(fullResult());
    auto& view = show<FolderCleanView>(*state, FolderChooser{});
    auto* results = qobject_cast<FolderResultsView*>(view.screen());
    ASSERT_NE(results, nullptr);
    results->executeButton()->click();
    EXPECT_EQ(results->reviewSheet(), nullptr);
    EXPECT_NE(state->flow(), FolderCleanFlow::results);
    ASSERT_TRUE(processEventsUntil([&] { return state->flow() == FolderCleanFlow::done; }));
    auto* done = qobject_cast<FolderDoneView*>(view.screen());
    ASSERT_NE(done, nullptr);
    // Opening the Trash is the window's to do; the report only asks.
    int trash = 0;
    QObject::connect(&view, &FolderCleanView::trashRequested, [&] { ++trash; });
    done->trashButton()->click();
    EXPECT_EQ(trash, 1);
    EXPECT_EQ(state->flow(), FolderCleanFlow::done);
    done->finishButton()->click();
    EXPECT_EQ(state->flow(), FolderCleanFlow::idle);
}

}  // namespace FolderScreensTest
}  // namespace tessary
