/*
 * Checks the uninstall screens and the functions that sort, group and word what they show. The
 * first tests call those functions on made-up apps and residues. The fixture tests run a state on
 * fake engines that read the fixture's members, so a test sets what is found or fails, moves the
 * state from list to detail to done and then reads the screens. Loading, scanning and removing end
 * later than the call that starts them, hence the waits in between. The last test uses the default
 * engines over a small tree of files, with the running-app lookups and the admin runner replaced.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <fstream>
#include <future>

#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/QtTestSupport.h"
#include "app/uninstall/UninstallState.h"
#include "core/apps/DesktopApps.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/i18n/Localization.h"
#include "core/uninstall/AdminUninstaller.h"
#include "support/TempDir.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/components/PrimaryButton.h"
#include "ui/theme/Formatters.h"
#include "ui/uninstall/UninstallAppRowDelegate.h"
#include "ui/uninstall/UninstallDetailScreen.h"
#include "ui/uninstall/UninstallDoneScreen.h"
#include "ui/uninstall/UninstallListScreen.h"
#include "ui/uninstall/UninstallPresentation.h"
#include "ui/uninstall/UninstallProgressScreen.h"
#include "ui/uninstall/UninstallView.h"

namespace tessary {
namespace UninstallScreensTest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::processEventsUntil;

// The path doubles as the identifier of the list entry: "Tool" gives /Applications/Tool.app for
// both. Nothing is created on disk.
LocalApp app(const std::string& name, std::optional<std::string> id, std::int64_t size) {
    LocalApp a;
    a.url = "/Applications/" + name + ".app";
    a.id = a.url;
    a.name = name;
    a.bundleID = std::move(id);
    a.size = size;
    return a;
}

// With the default options a row can be chosen and starts out ticked, which the footer counts
// further down rely on.
ResidueItem residue(const fs::path& url, ResidueKind kind, std::int64_t size = 10, ResidueItem::Options o = {}) {
    return ResidueItem(url, kind, size, 1, "test", std::move(o));
}

TEST(UninstallPresentation, EverySymbolTheScreensNameHasAGlyph) {
    test::uiApplication();
    for (const char* n : {"magnifyingglass", "chevron.left", "chevron.right", "square.grid.2x2",
                          "checkmark.circle.fill", "info.circle", "arrow.up.forward.square", "arrow.up.forward.app",
                          "lock.shield", "folder", "exclamationmark.triangle", "app.badge", "checklist"}) {
        // A name without a glyph gives an empty optional; the message then tells which one it was.
        EXPECT_TRUE(Symbols::glyph(n).has_value()) << n;
    }
    // The notices are listed by hand, so a new one is covered only after it has been added here.
    for (const auto notice : {UninstallNotice::notAuthorized, UninstallNotice::appStranded,
                              UninstallNotice::protectedDataKept, UninstallNotice::historyNotSaved}) {
        EXPECT_TRUE(Symbols::glyph(UninstallPresentation::noticeSymbol(notice)).has_value());
    }
}

TEST(UninstallPresentation, RelativeLastUseTexts) {
    test::uiApplication();
    // The time is taken once and passed in, so that cases lying exactly on a border do not shift
    // while the test runs.
    const Date now = std::chrono::system_clock::now();
    struct Case {
        std::chrono::seconds ago;
        std::string text;
    };
    // Full days are counted and the rest is dropped: 86,399 seconds are still today, 86,400 are
    // one day, and 29 days and 23 hours remain 29 days. From 30 days on, months of 30 days count:
    // 59 / 30 gives 1 and 60 / 30 gives 2.
    const Case cases[] = {
        {0s, L("time.today")},
        {86'399s, L("time.today")},
        {-3600s, L("time.today")},  // in the future
        {86'400s, LP("time.daysAgo", 1)},
        {29 * 86'400s + 23h, LP("time.daysAgo", 29)},
        {30 * 86'400s, LP("time.monthsAgo", 1)},
        {59 * 86'400s, LP("time.monthsAgo", 1)},
        {60 * 86'400s, LP("time.monthsAgo", 2)},
    };
    for (const auto& c : cases) {
        // Subtracting the negative case gives a moment one hour ahead of now, which must not come
        // out as a negative number of days.
        EXPECT_EQ(UninstallPresentation::relativeText(now - c.ago, now), c.text) << c.ago.count();
    }
    // An app without a known last use gets a text of its own; the next line makes sure that it
    // cannot be mistaken for "today".
    EXPECT_EQ(UninstallPresentation::lastUsedText(std::nullopt, now), L("time.unknown"));
    EXPECT_NE(L("time.unknown"), L("time.today"));

    LocalApp a = app("Tool", std::nullopt, 1);
    // A version made of blanks counts as none, so that no lone "v" is shown.
    for (const char* blank : {"", "  ", " \n\t"}) {
        a.version = blank;
        EXPECT_FALSE(UninstallPresentation::versionText(a).has_value());
    }
    a.version.reset();
    EXPECT_FALSE(UninstallPresentation::versionText(a).has_value());
    a.version = "2.1";
    EXPECT_EQ(UninstallPresentation::versionText(a), "v2.1");
}

TEST(UninstallPresentation, SearchAndSortOfTheList) {
    test::uiApplication();
    // The sizes, 10, 900, 50 and 300, follow neither the order of the list nor that of the names,
    // so each sort has to move something.
    const std::vector<LocalApp> apps = {app("Small Editor", "com.acme.editor", 10), app("Big Suite", "org.suite", 900),
                                        app("No Id", std::nullopt, 50), app("Mid Tool", "com.acme.tool", 300)};
    const auto names = [](const std::vector<LocalApp>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.name);
        return out;
    };
    // Filters and sorts a fresh result each time and reduces it to names, which makes the expected
    // lists short.
    const auto by = [&](const QString& search, UninstallSort sort) {
        return names(UninstallPresentation::visibleApps(apps, search, sort));
    };
    // "acme" is in no name, only in two identifiers, so this proves that identifiers are searched
    // too. By size, 300 comes before 10.
    EXPECT_EQ(by("acme", UninstallSort::largest), (std::vector<std::string>{"Mid Tool", "Small Editor"}));
    // Upper and lower case are alike in a search. The two names give the same order here as the
    // sizes did.
    EXPECT_EQ(by("ACME", UninstallSort::name), (std::vector<std::string>{"Mid Tool", "Small Editor"}));
    // An app without an identifier is still found by its name, and the blank inside the search
    // text counts.
    EXPECT_EQ(by("no i", UninstallSort::name), (std::vector<std::string>{"No Id"}));
    // A search of a single blank keeps all four apps.
    EXPECT_EQ(by(" ", UninstallSort::name),
              (std::vector<std::string>{"Big Suite", "Mid Tool", "No Id", "Small Editor"}));
    // The text is in both the name and the identifier of this app, which is nevertheless listed
    // once.
    EXPECT_EQ(by("suite", UninstallSort::name), (std::vector<std::string>{"Big Suite"}));
    EXPECT_TRUE(by("zzz", UninstallSort::name).empty());
    EXPECT_EQ(by("", UninstallSort::largest).size(), 4u);
}

TEST(UninstallPresentation, SectionsFollowTheKindsOrder) {
    const std::vector<ResidueItem> shuffled = {
        residue("/c1", ResidueKind::caches),     residue("/l1", ResidueKind::systemLaunch),
        residue("/a", ResidueKind::appBundle),   residue("/c2", ResidueKind::caches),
        residue("/p", ResidueKind::preferences), residue("/z", ResidueKind::patch)};
    // The sections come in the fixed order of the kinds, whatever order the rows arrive in, and
    // kinds without rows get no section.
    const auto sections = UninstallPresentation::sections(shuffled);
    std::vector<ResidueKind> kinds;
    for (const auto& s : sections) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<ResidueKind>{ResidueKind::appBundle, ResidueKind::caches, ResidueKind::preferences,
                                               ResidueKind::systemLaunch, ResidueKind::patch}));
    ASSERT_EQ(sections[1].items.size(), 2u);
    // Rows of one kind keep the order they came in, so /c1 stays before /c2 although other kinds
    // lay between them.
    EXPECT_EQ(sections[1].items[0].url(), "/c1");
    EXPECT_EQ(sections[1].items[1].url(), "/c2");
    EXPECT_TRUE(UninstallPresentation::sections({}).empty());
}

// The screens over a state whose engines are fakes.
class UninstallScreens : public ::testing::Test {
protected:
    // The lambdas capture the fixture and read its members when they are called, not when they are
    // set. A test can thus change found, undeletable, adminStatus or fda even after the state has
    // been made.
    void SetUp() override {
        test::uiApplication();
        context = test::isolatedContext(tmp);
        home = context->environment().home;
        engines.installedApps = [this] { return apps; };
        engines.scanResidues = [this](const LocalApp&) { return found; };
        engines.runningBundleIDs = [] { return std::set<std::string>{}; };
        // Nothing on disk is touched: the answer is true unless the path is listed in undeletable,
        // so a test names exactly the items that are to fail.
        engines.itemDeleter = [this](const fs::path& p) { return !undeletable.contains(p.string()); };
        engines.historyAppender = [](const CleanRecord&) -> std::expected<void, std::string> { return {}; };
        engines.bundleRemover = [](const fs::path&) {
            return UninstallExecution::BundleRemoval{UninstallExecution::BundleRemoval::Kind::removed, std::nullopt};
        };
        // Returns one status for each step, because the results are matched with the steps; all of
        // them get the same adminStatus.
        engines.adminRunner = [this](const std::vector<AdminUninstaller::Step>& steps, const std::string&) {
            return std::vector<AdminUninstaller::Status>(steps.size(), adminStatus);
        };
        engines.userAgentBootout = [](const fs::path&) { return true; };
        // A null handle says that no running app was found.
        engines.runningHandleFinder = [](const std::string&) { return std::shared_ptr<RunningAppHandle>(); };
        engines.fdaChecker = [this] { return fda; };
        engines.home = home;
        // Each call replaces what was revealed, while the launcher below appends, so launched also
        // shows how often it was called.
        engines.revealer = [this](const std::vector<fs::path>& p) { revealed = p; };
        engines.launcher = [this](const fs::path& p) { launched.push_back(p); };
    }

    // The state keeps its own copy of the engines: replace one before this call, or afterwards
    // through the state's engines member. Each call destroys the state made before, and references
    // to that one must no longer be used.
    UninstallState& make() {
        state = std::make_unique<UninstallState>(*context, engines);
        return *state;
    }

    // The fake scan ignores the app and returns found, so found must be filled before this call.
    // Selecting only starts the scan; the detail flow begins once it has ended.
    void openTool(UninstallState& s) {
        s.select(app("Tool", "com.acme.tool", 900));
        ASSERT_TRUE(processEventsUntil([&] { return s.flow() == UninstallFlow::detail; }));
    }

    // Goes from selection to the done flow without the review, with the rows that are ticked by
    // default.
    void uninstall(UninstallState& s) {
        openTool(s);
        s.uninstall();
        ASSERT_TRUE(processEventsUntil([&] { return s.flow() == UninstallFlow::done; }));
    }

    // Declared first so that it is destroyed last, after the context and the state that work
    // inside this folder.
    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    fs::path home;
    UninstallState::Engines engines;
    std::unique_ptr<UninstallState> state;
    std::vector<LocalApp> apps;
    std::vector<ResidueItem> found;
    // Holds full paths as text, compared as a whole; a parent folder in here does not make its
    // contents fail.
    std::set<std::string> undeletable;
    AdminUninstaller::Status adminStatus = AdminUninstaller::Status::done();
    bool fda = true;
    std::vector<fs::path> revealed;
    std::vector<fs::path> launched;
};

TEST_F(UninstallScreens, TheListShowsLoadingNothingOrTheToolbar) {
    // The gate holds the fake loader back until release is set. Without it the load could be over
    // before the loading display is checked.
    std::promise<void> release;
    // A shared_future is used because std::function needs a target that can be copied, and a plain
    // future cannot be.
    std::shared_future<void> gate = release.get_future().share();
    engines.installedApps = [this, gate] {
        // The wait blocks whichever thread runs the loader. It has to be another one than the
        // test's, or the release further down would never be reached.
        gate.wait();
        return apps;
    };
    apps = {app("Editor", "com.acme.editor", 10), app("Suite", "org.suite", 900)};
    auto& s = make();
    // The list takes its clock as a function, so the time it measures last uses against can be
    // chosen by the caller.
    UninstallListScreen list(s, [] { return std::chrono::system_clock::now(); });
    s.loadApps();
    EXPECT_TRUE(list.loadingShown());
    EXPECT_FALSE(list.toolbarShown());
    release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return !s.isLoadingApps(); }));
    EXPECT_FALSE(list.loadingShown());
    EXPECT_TRUE(list.toolbarShown());
    EXPECT_EQ(list.visibleRowCount(), 2);
    EXPECT_EQ(list.countText(), QString::fromStdString(LP("uninstall.sizeApps", 2)));

    // No event loop is needed after typing: the filter works within setText. The toolbar must stay
    // when nothing matches, since the search field is the way back.
    list.searchField()->setText("zzz");
    EXPECT_TRUE(list.noMatchShown());
    EXPECT_TRUE(list.toolbarShown());
    // The count is that of the rows shown, not of the apps loaded.
    EXPECT_EQ(list.countText(), QString::fromStdString(LP("uninstall.sizeApps", 0)));
    list.searchField()->setText("acme");
    EXPECT_FALSE(list.noMatchShown());
    EXPECT_EQ(list.visibleRowCount(), 1);

    // No apps at all: neither search nor sort.
    UninstallState empty(*context, engines);
    // This state never loads, so its list is empty without being in the loading display, and the
    // three displays are seen to exclude each other.
    UninstallListScreen none(empty, {});
    EXPECT_TRUE(none.emptyShown());
    EXPECT_FALSE(none.toolbarShown());
    EXPECT_FALSE(none.loadingShown());
}

TEST_F(UninstallScreens, DetailSectionsFooterAndBanner) {
    ResidueItem::Options admin;
    admin.needsAdmin = true;
    ResidueItem::Options never;
    never.selectionPolicy = UninstallSelectionPolicy::never;
    // The rows are out of section order on purpose. residues() keeps the order given here, so the
    // checks below can use indexes: 2 is the bundle, which needs admin rights, and 4 the group
    // container, which can never be chosen.
    found = {residue(home / "Library/Caches/b", ResidueKind::caches, 2'000'000),
             residue(home / "Library/LaunchAgents/x.plist", ResidueKind::launchAgents, 1'000),
             residue("/Applications/Tool.app", ResidueKind::appBundle, 5'000'000, admin),
             residue(home / "Library/Containers/com.acme.tool", ResidueKind::containers, 3'000'000),
             residue(home / "Library/Group Containers/shared", ResidueKind::groupContainers, 7'000'000, never)};
    fda = false;
    auto& s = make();
    openTool(s);
    UninstallDetailScreen detail(s);
    detail.show();
    EXPECT_EQ(detail.sectionKinds(),
              (std::vector<ResidueKind>{ResidueKind::appBundle, ResidueKind::caches, ResidueKind::containers,
                                        ResidueKind::groupContainers, ResidueKind::launchAgents}));
    // The summary counts all five rows: 2,000,000 + 1,000 + 5,000,000 + 3,000,000 + 7,000,000 =
    // 17,001,000 bytes.
    EXPECT_EQ(detail.summaryText(), QString::fromStdString(LP("uninstall.detail.summary", 5, formatBytes(17'001'000))));
    EXPECT_TRUE(detail.bannerShown());
    EXPECT_EQ(detail.checkBox(s.residues()[4].id()), nullptr);  // never: no tick

    // Four ticked by default; the footer counts only those.
    EXPECT_EQ(detail.footerCountText(), QString::fromStdString(LP("home.stat.itemsCount", 4)));
    // Without the group container's 7,000,000 bytes, 10,001,000 of the 17,001,000 remain.
    EXPECT_EQ(detail.footerSizeText(), QString::fromStdString(formatBytes(10'001'000)));
    EXPECT_TRUE(detail.footerAdminShown());
    QCheckBox* bundleTick = detail.checkBox(s.residues()[2].id());
    ASSERT_NE(bundleTick, nullptr);
    // A click goes through the box's signals, so the state's selection must change along with the
    // box.
    bundleTick->click();
    EXPECT_FALSE(s.selectedIDs().contains(s.residues()[2].id()));
    // The bundle was the one ticked row that needs admin rights, so the mark disappears with it.
    EXPECT_FALSE(detail.footerAdminShown());
    EXPECT_EQ(detail.footerCountText(), QString::fromStdString(LP("home.stat.itemsCount", 3)));
    // Unticks the three that are left. The group container's row has no box, hence the test for
    // null.
    for (const auto& r : s.residues()) {
        if (auto* tick = detail.checkBox(r.id()); tick && tick->isChecked()) tick->click();
    }
    EXPECT_EQ(detail.footerCountText(), QString::fromStdString(LP("home.stat.itemsCount", 0)));
    EXPECT_EQ(detail.footerSizeText(), QString::fromStdString(formatBytes(0)));
    // With nothing ticked there is nothing to review.
    EXPECT_FALSE(detail.reviewButton()->isEnabled());

    fda = true;
    // The changed member alone does nothing; the state has to ask the checker again, and the
    // banner follows at once.
    s.recheckFullDiskAccess();
    EXPECT_FALSE(detail.bannerShown());
}

// A Debian package's detail says how it goes and, beneath, which packages
// holding its program stay installed.
TEST_F(UninstallScreens, ADebianProgramsPackagesThatStayAreSaidInItsDetail) {
    DesktopApp package;
    package.kind = DesktopAppKind::debianPackage;
    package.id = "vlc";
    package.desktopFile = "/usr/share/applications/vlc.desktop";
    package.size = 200'000;
    package.stayingPackages = {"vlc-bin", "vlc-plugin-base"};
    package.stayingSize = 42'000'000;
    const LocalApp vlc = DesktopApps::localApp(package, false);
    // With default options the package's own row can be chosen, so the removal note is the one for
    // dpkg.
    found = {residue(vlc.url, ResidueKind::appBundle, 200'000)};
    auto& s = make();
    s.select(vlc);
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == UninstallFlow::detail; }));
    UninstallDetailScreen detail(s);
    detail.show();
    const auto removal = UninstallPresentation::removalNote(vlc, s.residues());
    const auto staying = UninstallPresentation::stayingNote(vlc);
    // Both notes must exist before they are dereferenced below.
    ASSERT_TRUE(removal && staying);
    // The two notes share one label, the removal first and the staying packages on a line of their
    // own.
    EXPECT_EQ(detail.removalNoteText().toStdString(), *removal + "\n" + *staying);
}

// A vendor's uninstaller is started, not shown in the file manager; other
// rows have no such button.
TEST_F(UninstallScreens, TheVendorUninstallersOpenButtonLaunchesIt) {
    // The blanks in the path are deliberate: the launcher must receive it in one piece.
    const fs::path vendor = "/opt/Acme Tool/Uninstall Acme Tool";
    found = {residue(vendor, ResidueKind::vendorUninstaller, 1'000),
             residue(home / "Library/Caches/b", ResidueKind::caches, 2'000)};
    auto& s = make();
    openTool(s);
    UninstallDetailScreen detail(s);
    detail.show();
    // The cache row serves as the counterexample and must have no button.
    EXPECT_EQ(detail.openButton(s.residues()[1].id()), nullptr);
    QAbstractButton* open = detail.openButton(s.residues()[0].id());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), test::text("uninstall.vendor.open"));
    QTest::mouseClick(open, Qt::LeftButton);
    // Comparing the whole list shows that one click launched exactly once.
    EXPECT_EQ(launched, std::vector<fs::path>{vendor});
    EXPECT_TRUE(revealed.empty());
}

// Each case runs a removal whose failures are chosen through undeletable and reads the done
// screen. The fifth outcome, a state without a result, follows after the loop.
TEST_F(UninstallScreens, TheDoneScreensFiveOutcomes) {
    const fs::path cache = home / "Library/Caches/com.acme.tool";
    const fs::path prefs = home / "Library/Preferences/com.acme.tool.plist";
    struct Case {
        std::vector<ResidueItem> found;
        std::set<std::string> undeletable;
        std::string title;
        std::string symbol;
        bool summary;
        bool unprocessed;
        bool hint;
    };
    // With the bundle among the removed rows the title is the uninstall's own; with leftovers
    // alone it is the general success. One failure beside one success gives partial, and a failure
    // alone gives failed. The summary appears once something was removed, the unprocessed list and
    // the hint once something failed.
    const std::vector<Case> cases = {
        {{residue("/Applications/Tool.app", ResidueKind::appBundle), residue(cache, ResidueKind::caches)},
         {},
         "uninstall.done.title",
         "checkmark",
         true,
         false,
         false},
        {{residue(cache, ResidueKind::caches)}, {}, "cleanup.result.success", "checkmark", true, false, false},
        {{residue(cache, ResidueKind::caches), residue(prefs, ResidueKind::preferences)},
         {prefs.string()},
         "cleanup.result.partial",
         "exclamationmark.triangle",
         true,
         true,
         true},
        {{residue(prefs, ResidueKind::preferences)},
         {prefs.string()},
         "cleanup.result.failed",
         "exclamationmark",
         false,
         true,
         true},
    };
    for (const auto& c : cases) {
        // The removal reads both members through the engines, so they are set before it starts.
        found = c.found;
        undeletable = c.undeletable;
        auto& s = make();
        uninstall(s);
        UninstallDoneScreen done(s);
        EXPECT_EQ(done.titleText(), QString::fromStdString(L(c.title))) << c.title;
        EXPECT_EQ(done.headerSymbol(), c.symbol) << c.title;
        EXPECT_TRUE(done.subtitleShown());
        EXPECT_EQ(done.summaryShown(), c.summary) << c.title;
        // The expected number comes from the result itself, since the rows removed differ from
        // case to case.
        EXPECT_EQ(done.removedRowCount(), static_cast<int>(s.result()->items.size()));
        EXPECT_EQ(done.unprocessedShown(), c.unprocessed) << c.title;
        EXPECT_EQ(done.failedHintShown(), c.hint) << c.title;
    }
    // No result at all: empty, only the header.
    auto& none = make();
    // A new state has removed nothing yet and so has no result.
    UninstallDoneScreen empty(none);
    EXPECT_EQ(empty.titleText(), QString::fromStdString(L("cleanup.result.empty")));
    EXPECT_EQ(empty.headerSymbol(), "minus");
    EXPECT_FALSE(empty.subtitleShown());
    EXPECT_FALSE(empty.summaryShown());
    EXPECT_FALSE(empty.unprocessedShown());

    // Notices replace the hint; the protected leftovers can be revealed.
    fda = false;
    const fs::path container = home / "Library/Containers/com.acme.tool";
    // Both items fail, and full disk access is off. The container counts as protected data, the
    // cache does not, so protectedFailures() names the container alone.
    found = {residue(container, ResidueKind::containers), residue(cache, ResidueKind::caches)};
    undeletable = {container.string(), cache.string()};
    auto& s = make();
    uninstall(s);
    UninstallDoneScreen noted(s);
    // One notice for the protected data is enough, and the general hint gives way to it although
    // the cache failed too.
    ASSERT_EQ(noted.noticeTexts().size(), 1);
    EXPECT_EQ(noted.noticeTexts()[0], QString::fromStdString(L("uninstall.notice.protectedData", "Tool")));
    EXPECT_FALSE(noted.failedHintShown());
    EXPECT_EQ(s.protectedFailures(), std::vector<std::string>{container.string()});
    QTest::mouseClick(noted.moreButton(), Qt::LeftButton);
    EXPECT_EQ(s.flow(), UninstallFlow::list);
}

// A removal the system refused offers its settings only where there are
// settings to open; without them the notice says what the user can do.
TEST_F(UninstallScreens, ABlockedRemovalOffersNoButtonThatDoesNothing) {
    found = {residue("/Applications/Tool.app", ResidueKind::appBundle)};
    // Replaced before make(), because the state takes its copy of the engines there.
    engines.bundleRemover = [](const fs::path&) {
        return UninstallExecution::BundleRemoval{UninstallExecution::BundleRemoval::Kind::blocked, std::nullopt};
    };
    const QString settingsTitle = QString::fromStdString(L("uninstall.fda.action"));
    const QString hint = QString::fromStdString(L("uninstall.notice.appManagementHint"));
    // Searches all descendants and reports first whether a button and second whether a label has
    // exactly this text.
    const auto shows = [](const QWidget& w, const QString& text) {
        const auto buttons = w.findChildren<QAbstractButton*>();
        const auto labels = w.findChildren<QLabel*>();
        return std::pair{std::ranges::any_of(buttons, [&](auto* b) { return b->text() == text; }),
                         std::ranges::any_of(labels, [&](auto* l) { return l->text() == text; })};
    };
    for (const bool opener : {false, true}) {
        SCOPED_TRACE(opener);
        int opened = 0;
        // Without an opener the engine becomes an empty function, and that emptiness is what
        // canOpenPrivacySettings() reports.
        engines.privacySettingsOpener = opener ? std::function<void()>([&] { ++opened; }) : nullptr;
        auto& s = make();
        EXPECT_EQ(s.canOpenPrivacySettings(), opener);
        uninstall(s);
        UninstallDoneScreen done(s);
        ASSERT_EQ(done.noticeTexts().size(), 1);
        EXPECT_EQ(done.noticeTexts()[0], QString::fromStdString(L("uninstall.notice.appManagement", "Tool")));
        // The two checks are opposites: with an opener the button is there and the hint is not,
        // without one it is the other way round.
        EXPECT_EQ(shows(done, settingsTitle).first, opener);
        EXPECT_EQ(shows(done, hint).second, !opener);
    }
    // The real engines have no settings pane to open here.
    EXPECT_FALSE(UninstallState::defaultEngines(*context).privacySettingsOpener);
}

TEST_F(UninstallScreens, TheViewFollowsTheFlowAndTheQuitAlerts) {
    apps = {app("Tool", "com.acme.tool", 900)};
    found = {residue(home / "Library/Caches/com.acme.tool", ResidueKind::caches)};
    auto& s = make();
    UninstallView view(s);
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return !s.isLoadingApps(); }));
    s.select(apps[0]);
    ASSERT_TRUE(processEventsUntil([&] { return view.detailScreen() != nullptr; }));
    // The signal is sent by hand instead of clicking the button, with a review built from the rows
    // the state has ticked.
    emit view.detailScreen()->reviewRequested(CleanupReview(s.reviewItems()));
    ASSERT_NE(view.reviewSheet(), nullptr);
    EXPECT_TRUE(view.reviewSheet()->confirmButton()->isEnabled());
    QTest::mouseClick(view.reviewSheet()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(view.reviewSheet(), nullptr);  // closed before the uninstall starts
    ASSERT_TRUE(processEventsUntil([&] { return view.doneScreen() != nullptr; }));
    s.backToList();
    ASSERT_TRUE(processEventsUntil([&] { return !s.isLoadingApps(); }));

    // A running app: the quit alert; Escape cancels it.
    engines.runningBundleIDs = [] { return std::set<std::string>{"com.acme.tool"}; };
    // The state works on its own copy of the engines, so changing the fixture's member would not
    // reach it.
    s.engines.runningBundleIDs = engines.runningBundleIDs;
    s.select(apps[0]);
    // The alert must be up as soon as select returns. The selected app's bundle identifier is the
    // one now reported as running.
    ASSERT_NE(view.quitAlert(), nullptr);
    EXPECT_EQ(view.quitAlert()->text(), QString::fromStdString(L("uninstall.quit.title", "Tool")));
    QTest::keyClick(view.quitAlert(), Qt::Key_Escape);
    // Escape has to reach the state as well: its candidate must be cleared, not just the box
    // closed.
    ASSERT_TRUE(processEventsUntil([&] { return !s.quitCandidate().has_value(); }));
    EXPECT_EQ(view.quitAlert(), nullptr);
}

// The whole road over fixture roots with the real engines: find the app by a
// fragment of its identifier, sort by size, open it, confirm, done.
TEST(UninstallEndToEnd, FixtureAppIsRemovedAndRecorded) {
    test::uiApplication();
    test::TempDir tmp;
    const auto contextOwner = test::isolatedContext(tmp);
    AppContext& context = *contextOwner;
    const Environment& env = context.environment();
    // Holds just the identifier and the name, the two properties the search and the leftovers in
    // this test depend on.
    const auto plist = [](const std::string& id, const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
               "<string>" +
               id + "</string><key>CFBundleName</key><string>" + name + "</string></dict></plist>\n";
    };
    // "widget" is part of two identifiers but of no app's name, so the search below can succeed
    // only through the identifiers; Unrelated.app must drop out.
    tmp.write("root/Applications/Fixture Tool.app/Contents/Info.plist",
              plist("org.fixture.widgettool", "Fixture Tool"));
    // Ten times the size of the other fixture app, which puts this one first when sorting by size.
    tmp.writeSized("root/Applications/Fixture Tool.app/Contents/Resources/data.bin", 200'000);
    tmp.write("root/Applications/Fixture Other.app/Contents/Info.plist",
              plist("org.fixture.widgetother", "Fixture Other"));
    tmp.writeSized("root/Applications/Fixture Other.app/Contents/Resources/data.bin", 20'000);
    tmp.write("root/Applications/Unrelated.app/Contents/Info.plist", plist("com.else.app", "Unrelated"));
    // The cache folder and the preferences file are named after the app's identifier, which links
    // them to it.
    tmp.write("home/Library/Caches/org.fixture.widgettool/cache.db", "cache");
    tmp.write("home/Library/Preferences/org.fixture.widgettool.plist", "prefs");

    auto engines = UninstallState::defaultEngines(context);
    // Whatever runs on the machine must not influence the test, so no app is reported as running
    // and no handle is found.
    engines.runningBundleIDs = [] { return std::set<std::string>{}; };
    engines.runningHandleFinder = [](const std::string&) { return std::shared_ptr<RunningAppHandle>(); };
    const auto roots = AdminUninstaller::Roots::of(env);
    // The real admin steps are run, but through a runner without raised rights and against roots
    // taken from the fixture's environment. The roots are captured by value, so the lambda does
    // not depend on the local variable.
    engines.adminRunner = [roots](const std::vector<AdminUninstaller::Step>& steps, const std::string& name) {
        return AdminUninstaller::run(steps, AdminUninstaller::prompt(steps, name), roots, ::getuid(),
                                     UnprivilegedShellRunner());
    };
    UninstallState state(context, engines);
    UninstallView view(state);
    view.resize(1100, 760);
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return !state.isLoadingApps() && !state.apps().empty(); }, 60s));
    auto* list = view.listScreen();
    list->searchField()->setText("widget");
    // The entry is looked up by its stored value, so the test does not depend on the order of the
    // entries in the box.
    list->sortBox()->setCurrentIndex(list->sortBox()->findData(static_cast<int>(UninstallSort::largest)));
    ASSERT_EQ(list->visibleRowCount(), 2);
    const int row = list->rowOf(env.systemRoot / "Applications/Fixture Tool.app");
    ASSERT_EQ(row, 0);  // the larger one first
    const QRect rect = list->listView()->visualRect(list->listView()->model()->index(row, 0));
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    // The scan for leftovers runs over real files here, hence the longer limit.
    ASSERT_TRUE(processEventsUntil([&] { return view.detailScreen() != nullptr; }, 60s));
    QTest::mouseClick(view.detailScreen()->reviewButton(), Qt::LeftButton);
    ASSERT_NE(view.reviewSheet(), nullptr);
    QTest::mouseClick(view.reviewSheet()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return view.doneScreen() != nullptr; }, 60s));
    EXPECT_EQ(view.doneScreen()->titleText(), QString::fromStdString(L("uninstall.done.title")));

    EXPECT_FALSE(fs::exists(env.systemRoot / "Applications/Fixture Tool.app"));
    EXPECT_FALSE(fs::exists(env.home / "Library/Caches/org.fixture.widgettool"));
    EXPECT_FALSE(fs::exists(env.home / "Library/Preferences/org.fixture.widgettool.plist"));
    // The other two apps must survive, above all the one whose identifier also begins with
    // org.fixture.widget.
    EXPECT_TRUE(fs::exists(env.systemRoot / "Applications/Fixture Other.app"));
    EXPECT_TRUE(fs::exists(env.systemRoot / "Applications/Unrelated.app"));
    // The record is written in the background, so the store is read only after the pending writes
    // are done.
    ASSERT_TRUE(context.waitForPendingWrites(20s));
    const auto records = CleanRecordHistoryStore(context.cleanupHistoryFile()).load();
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().kind, CleanRecordKind::uninstall);
    // At least the app, its cache folder and its preferences file must be recorded, all in the one
    // record of this removal.
    EXPECT_GE(records->front().items.size(), 3u);
}

}  // namespace UninstallScreensTest
}  // namespace tessary
