/*
 * Checks the quick-clean review screen: which groups and rows it lists, how ticking rows drives
 * the footer and the proceed button, and how scrolling, keyboard focus and the remembered choice
 * behave. The view tests make folders under the fixture's home, feed them through quickScan and
 * then build the view over the same state objects, so that a click can be read back from the
 * selection state as well as from the footer. The scan comes before the view, and pending events
 * are run before positions or rebuilt rows are read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "DiskUiFixture.h"
#include "app/disk/QuickSelectionState.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "ui/components/Keyboard.h"
#include "ui/components/PrimaryButton.h"
#include "ui/disk/QuickCleanView.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace QuickCleanViewTest {

using test::folderItem;
using test::makeFolder;

// Nothing set on the shared item is cleared again, so each later property has to outrank the
// earlier ones: readOnly beats adminCleanup, which beats an irrecoverable cost, which beats
// recommended.
TEST(QuickCleanStatus, FirstRuleThatHoldsDecides) {
    ScanItem item;
    EXPECT_EQ(QuickCleanView::statusFor(item).key, "quick.status.recommended");
    // An item left unticked by default is never called recommended.
    for (auto change : {+[](ScanItem& i) { i.recommend = false; }, +[](ScanItem& i) { i.preExcluded = true; }}) {
        // The unary plus turns each lambda into a plain function pointer, which gives the braced
        // list one element type; two bare lambdas would have two types and the loop would not
        // compile. A fresh item for each pass shows that one flag alone is enough for caution.
        ScanItem held;
        change(held);
        EXPECT_EQ(QuickCleanView::statusFor(held).key, "quick.status.caution");
    }
    item.cost = CostTag::irrecoverable;
    EXPECT_EQ(QuickCleanView::statusFor(item).key, "quick.status.irrecoverable");
    // The cost is still irrecoverable here, so this key proves the precedence and not just the
    // mapping.
    item.adminCleanup = AdminCleanupAction::removeContents;
    EXPECT_EQ(QuickCleanView::statusFor(item).key, "quick.status.admin");
    item.readOnly = true;
    EXPECT_EQ(QuickCleanView::statusFor(item), (QuickCleanView::Status{"folder.keep", Theme::faint()}));
}

class QuickCleanViewTest : public test::DiskUiFixture {
protected:
    // The size the tests reckon with is the argument, not the fixed 10 given to makeFolder, so an
    // item can stand for megabytes or for nothing without such data on disk.
    ScanItem item(const std::string& rel, std::int64_t size, bool readOnly = false) {
        makeFolder(env.home / rel, 10);
        return folderItem(env.home / rel, size, readOnly);
    }

    // The fixture keeps ownership and the caller gets a plain pointer. A second call destroys the
    // view before it, so pointers to the old view or its widgets must not be used after that.
    QuickCleanView* makeView() {
        view = std::make_unique<QuickCleanView>(state->navigation(), state->review(), state->quickSelection(),
                                                state->fda(), state->scan());
        view->show();
        // Lets the events queued by show() run, so that rows have their geometry before a test
        // clicks on them.
        QCoreApplication::processEvents();
        return view.get();
    }

    std::unique_ptr<QuickCleanView> view;
};

TEST_F(QuickCleanViewTest, ShowsVisibleGroupsFirstOpenAndLockedLeftoversAndFollowsToggles) {
    const ScanItem cacheA = item("Library/Caches/a", 1'000'000);
    const ScanItem cacheB = item("Library/Caches/b", 2'000'000);
    const ScanItem locked = item("Library/Application Support/Gone", 5'000'000, true);
    const ScanItem leftover = item("Library/Application Support/Gone2", 3'000'000);
    const ScanItem unknown = item("Big/unknown", 9'000'000);
    quickScan({{GroupKind::systemCache, {cacheA, cacheB}},
               {GroupKind::appLeftover, {locked, leftover}},
               {GroupKind::unknownLarge, {unknown}}});
    auto* v = makeView();
    // The unknown-large group is never listed; the first group starts open.
    EXPECT_EQ(v->groupTitles(), (QStringList{QString::fromStdString(title(GroupKind::systemCache)),
                                             QString::fromStdString(title(GroupKind::appLeftover))}));
    EXPECT_EQ(v->expandedGroups(), std::set<GroupKind>{GroupKind::systemCache});
    // Rows count only while their group is open: cacheA and cacheB, but neither of the two
    // leftovers yet.
    EXPECT_EQ(v->itemRowCount(), 2);

    auto& quick = state->quickSelection();
    const std::int64_t selectable = quick.quickSelectableCount();
    EXPECT_EQ(selectable, 3);  // the locked leftover is not choosable
    // All that can be chosen starts out chosen, so both numbers are 3.
    EXPECT_EQ(v->footerCountText(), QString::fromStdString(L("quick.selectionCount", selectable, selectable)));

    // Opening the leftovers shows the locked row; clicking it changes nothing.
    v->toggleGroup(GroupKind::appLeftover);
    QCoreApplication::processEvents();
    // The two cache rows plus both leftovers; the locked one gets a row although it cannot be
    // ticked.
    EXPECT_EQ(v->itemRowCount(), 4);
    QTest::mouseClick(v->itemLine(locked.id), Qt::LeftButton);
    EXPECT_EQ(quick.quickSelectedCount(), 3);

    // Unticking cacheA leaves 2,000,000 + 3,000,000 = 5,000,000 bytes and 2 of 3 items. The locked
    // item happens to have that same size but has no part in the sum.
    QTest::mouseClick(v->itemLine(cacheA.id), Qt::LeftButton);
    EXPECT_EQ(v->footerSizeText(), QString::fromStdString(formatBytes(5'000'000)));
    EXPECT_EQ(v->footerCountText(), QString::fromStdString(L("quick.selectionCount", 2, 3)));
    // A header counts within its own group: of the two caches just cacheB is still ticked.
    EXPECT_EQ(v->groupCounts().value(0), QString::fromStdString(L("quick.selectionCount", 1, 2)));
    // Unticks the last two, so nothing is chosen and the button goes off; ticking a single row
    // below is enough to bring it back.
    for (const auto& id : {cacheB.id, leftover.id}) QTest::mouseClick(v->itemLine(id), Qt::LeftButton);
    EXPECT_FALSE(v->proceedButton()->isEnabled());
    QTest::mouseClick(v->itemLine(cacheB.id), Qt::LeftButton);
    EXPECT_TRUE(v->proceedButton()->isEnabled());
    QTest::mouseClick(v->proceedButton(), Qt::LeftButton);
    EXPECT_EQ(state->navigation().flow(), ScanFlow::plan());
}

// An empty Trash frees nothing: it is neither listed nor chosen, and alone it
// leaves nothing to review.
TEST_F(QuickCleanViewTest, ItemsOfZeroBytesAreNotOffered) {
    const ScanItem emptyTrash = item(".local/share/Trash/files", 0);
    const ScanItem cache = item("Library/Caches/a", 1'000'000);
    // Trash is handed over first, so a group that was merely empty-looking but still listed would
    // show up at the head of the titles.
    quickScan({{GroupKind::trash, {emptyTrash}}, {GroupKind::systemCache, {cache}}});
    auto* v = makeView();
    auto& quick = state->quickSelection();
    EXPECT_EQ(v->groupTitles(), QStringList{QString::fromStdString(title(GroupKind::systemCache))});
    EXPECT_EQ(quick.quickSelectableCount(), 1);
    EXPECT_FALSE(quick.isQuickItemSelected(emptyTrash, GroupKind::trash));
    EXPECT_EQ(quick.quickSelectedSize(), 1'000'000);
    // The cache starts ticked, so one click takes away the only choice there is.
    QTest::mouseClick(v->itemLine(cache.id), Qt::LeftButton);
    EXPECT_EQ(quick.quickSelectedCount(), 0);
    EXPECT_FALSE(v->proceedButton()->isEnabled());
}

// Opening a group low in the list keeps its header under the pointer.
TEST_F(QuickCleanViewTest, ExpandingAGroupKeepsItsHeaderWhereItWas) {
    std::vector<ScanGroup> groups;
    const GroupKind kinds[] = {GroupKind::systemCache, GroupKind::devCache, GroupKind::browserCache,
                               GroupKind::modelCache};
    for (int g = 0; g < 4; ++g) {
        ScanGroup group{kinds[g], {}};
        // Four groups of twelve rows make the list taller than the 600 pixel window once groups
        // open, so there is a scroll position to keep.
        for (int i = 0; i < 12; ++i) {
            group.items.push_back(
                item("Library/Caches/g" + std::to_string(g) + "/i" + std::to_string(i), 1'000'000 + i));
        }
        groups.push_back(group);
    }
    quickScan(groups);
    auto* v = makeView();
    v->resize(900, 600);
    QCoreApplication::processEvents();
    auto* bar = v->scrollArea()->verticalScrollBar();
    for (const GroupKind kind : {GroupKind::browserCache, GroupKind::modelCache}) {
        // Running layout events can change the scroll range, so the maximum is read afresh in each
        // round until the bar rests at the real end.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            bar->setValue(bar->maximum());
        }
        QWidget* header = v->groupHeader(kind);
        ASSERT_NE(header, nullptr);
        // Measured against the viewport and not the content, since it is the place on screen that
        // must not move. A negative value would mean the header is scrolled out above the top,
        // where the click would prove nothing.
        const int before = header->mapTo(v->scrollArea()->viewport(), QPoint(0, 0)).y();
        ASSERT_GE(before, 0);
        QTest::mouseClick(header, Qt::LeftButton);
        ASSERT_TRUE(test::processEventsUntil([&] { return v->expandedGroups().contains(kind); }));
        // The group counts as expanded before layout and scroll position need have settled, so a
        // few more rounds run before measuring.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // The header is looked up again because opening a group may replace the widgets; the old
        // pointer may no longer be valid.
        QWidget* rebuilt = v->groupHeader(kind);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_NEAR(rebuilt->mapTo(v->scrollArea()->viewport(), QPoint(0, 0)).y(), before, 1) << title(kind);
    }
}

// From the keyboard the review reads top to bottom: the groups' headers and
// rows, then the footer's restore, remember and review. Space on a header
// opens or closes its group and leaves the focus on that header.
TEST_F(QuickCleanViewTest, TabFollowsTheReadingOrderAndAHeaderKeepsTheFocusThroughSpace) {
    const ScanItem cacheA = item("Library/Caches/a", 1'000'000);
    const ScanItem cacheB = item("Library/Caches/b", 2'000'000);
    const ScanItem leftover = item("Library/Application Support/Gone2", 3'000'000);
    quickScan({{GroupKind::systemCache, {cacheA, cacheB}}, {GroupKind::appLeftover, {leftover}}});
    // In a window with a control before it, as the sidebar is.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"));
    column->addWidget(before);
    auto* v =
        new QuickCleanView(state->navigation(), state->review(), state->quickSelection(), state->fda(), state->scan());
    // The layout hands the view to the window, which deletes it when the test ends; the fixture's
    // own view member stays unused here.
    column->addWidget(v);
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    // Without an active window there may be no focus widget, and the key clicks below are sent to
    // exactly that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The rows come before the footer, also once the list was rebuilt.
    const auto expectReadingOrder = [&](const char* when) {
        // A failed ASSERT inside a lambda leaves the lambda only; the test itself goes on.
        ASSERT_TRUE(test::giveFocus(before)) << when;
        std::vector<QWidget*> stops;
        // Walks the Tab cycle once, until it is back at the starting button. The limit of 40 ends
        // the walk should the focus never return there.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == before) break;
            stops.push_back(QApplication::focusWidget());
        }
        // A widget that Tab never reached gets the index stops.size(). As restore is asserted to
        // be below that, a row that was skipped fails its comparison with restore.
        const auto at = [&](const QWidget* w) { return std::ranges::find(stops, w) - stops.begin(); };
        const auto restore = at(v->restoreButton());
        ASSERT_LT(restore, std::ssize(stops)) << when;
        EXPECT_LT(restore, at(v->rememberToggle())) << when;
        EXPECT_LT(at(v->rememberToggle()), at(v->proceedButton())) << when;
        for (QWidget* row : {v->groupHeader(GroupKind::systemCache), v->itemLine(cacheA.id), v->itemLine(cacheB.id),
                             v->groupHeader(GroupKind::appLeftover)}) {
            EXPECT_LT(at(row), restore) << when;
        }
    };
    expectReadingOrder("first shown");

    // The leftover group starts closed, so the first Space opens it and the second closes it.
    for (const bool opens : {true, false}) {
        ASSERT_TRUE(test::giveFocus(v->groupHeader(GroupKind::appLeftover)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_TRUE(
            test::processEventsUntil([&] { return v->expandedGroups().contains(GroupKind::appLeftover) == opens; }));
        EXPECT_TRUE(test::focusReaches(v->groupHeader(GroupKind::appLeftover))) << opens;
        EXPECT_EQ(Keyboard::ringTarget(), v->groupHeader(GroupKind::appLeftover)) << opens;
    }
    // The cache group stayed open throughout, so its two rows are still there to be compared.
    expectReadingOrder("rebuilt");
}

TEST_F(QuickCleanViewTest, RestoreDefaultsForgetsTheChoiceAndRememberSavesTheRuleIDs) {
    const ScanItem a = item("Library/Caches/a", 1'000'000);
    const ScanItem b = item("Library/Caches/b", 1'000'000);
    quickScan({{GroupKind::systemCache, {a, b}}});
    auto* v = makeView();
    auto& quick = state->quickSelection();
    EXPECT_TRUE(v->rememberToggle()->isChecked());
    // Unticks b, so that a's rule is the only one left to remember.
    QTest::mouseClick(v->itemLine(b.id), Qt::LeftButton);
    quick.proceedToQuickPlan();
    state->clean().startClean();
    ASSERT_TRUE(test::processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));
    // Reaching the done state does not mean the preferences are on disk; loading before the
    // pending writes end could still find the old ones.
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    const auto saved = state->context().quickPreferencesStore().load();
    ASSERT_TRUE(saved.hasSavedSelection);
    EXPECT_EQ(saved.enabledRuleIDs.size(), 1u);
    EXPECT_TRUE(
        saved.enabledRuleIDs.contains(*QuickCleanRuleCatalog::ruleID(a, GroupKind::systemCache, env.home.string())));

    // A new scan honours the saved choice; restoring defaults removes it.
    const ScanItem c = item("Library/Caches/c", 1'000'000);
    const ScanItem d = item("Library/Caches/d", 1'000'000);
    quickScan({{GroupKind::systemCache, {c, d}}});
    // Replaces the first view, so v has to be assigned anew.
    v = makeView();
    QTest::mouseClick(v->restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    EXPECT_FALSE(state->context().quickPreferencesStore().load().hasSavedSelection);
    // Both new items are ticked by default, which shows that the choice in memory was reset along
    // with the stored one.
    EXPECT_EQ(quick.quickSelectedCount(), 2);
    EXPECT_TRUE(v->rememberToggle()->isChecked());
    v->rememberToggle()->click();
    EXPECT_FALSE(quick.quickRememberSelection());
}

TEST_F(QuickCleanViewTest, NoVisibleGroupShowsTheEmptyStateAndNothingToProceed) {
    // The scan did find something, but only of a kind that is not listed, so the view must judge
    // by visible groups and not by whether the result is empty.
    quickScan({{GroupKind::unknownLarge, {item("Big/x", 100)}}});
    auto* v = makeView();
    EXPECT_TRUE(v->emptyStateShown());
    EXPECT_TRUE(v->expandedGroups().empty());
    EXPECT_EQ(v->footerSizeText(), QString::fromStdString(formatBytes(0)));
    EXPECT_FALSE(v->proceedButton()->isEnabled());
}

}  // namespace QuickCleanViewTest
}  // namespace tessary
