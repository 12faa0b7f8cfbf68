/*
 * Exercises the AI report screen as a user would, over a real session whose AI service is a local
 * server with prepared replies. A test first sets the replies and, where needed, swaps single
 * engines of the session, then runs a scan or a question and waits for the state to finish. Only
 * after that does it let the deferred rebuilds run and look widgets up by object name. A rebuild
 * may replace widgets, so pointers are fetched again after each change. Checks go both ways:
 * clicks must change the session's state, and state changes must show on the screen.
 */
#include "ui/insights/DeepAnalysisView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <memory>

#include "UiTestSupport.h"
#include "app/ReportTestFixture.h"
#include "app/TestGate.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/insights/DeepAnalysisTurnView.h"
#include "ui/insights/DeepConversationView.h"
#include "ui/insights/DeepDirectoryPicker.h"
#include "ui/insights/DeepFollowUpActionCard.h"
#include "ui/insights/DeepQuestionComposer.h"
#include "ui/insights/DeepReportContent.h"
#include "ui/insights/DeepReportHeader.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/DeepScanProgressView.h"
#include "ui/insights/DeepScreens.h"
#include "ui/insights/FolderQuestionHeader.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/PlanAdditionFlight.h"
#include "ui/insights/Popover.h"
#include "ui/insights/ReportButton.h"
#include "ui/insights/ReportFooter.h"
#include "ui/insights/ReportPreparationPanel.h"
#include "ui/insights/VerdictSection.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace DeepAnalysisViewTest {

using test::LoopbackHttpServer;
using test::processEventsUntil;
using Kind = DeepFollowUpAction::Kind;

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Overload for texts with one placeholder; the declaration below brings in the shared helper
// beside it under the same name.
QString text(std::string_view key, const std::string& arg) { return qs(L(key, arg)); }
using test::text;

// The AI report screen over a session whose AI service is the local mock.
class DeepAnalysisViewTest : public test::ReportTest {
protected:
    // The order matters: the base fixture prepares the temporary home, which has to be set before
    // the session is made, and the states wrap that session.
    void SetUp() override {
        test::uiApplication();
        ReportTest::SetUp();
        setHomeFolder(env.home);
        state = makeState();
        states = std::make_unique<InsightsStates>(*state);
    }

    // Reverse order of creation. The view refers to the states and the states refer to the
    // session, so each must go before the object it uses.
    void TearDown() override {
        view.reset();
        states.reset();
        state.reset();
        ReportTest::TearDown();
    }

    // Not part of SetUp, so that a test can bring the session into the condition it wants before
    // the screen is first built.
    DeepAnalysisView& open() {
        view = std::make_unique<DeepAnalysisView>(*states);
        view->resize(1280, 900);
        view->show();
        settleUi();
        return *view;
    }

    // Lets the deferred rebuilds run.
    static void settleUi() {
        // Several passes, because handling one event can queue another. This does not wait for the
        // AI service; that is what settle() is for.
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }

    // Four folders: two cleanable, one to confirm, one to keep.
    void reportOnFourFolders() {
        // The smaller cleanable folder is created and reported before the larger one, so a screen
        // that merely kept the order of arrival would fail the largest-first check.
        small = folder("Projects/app/build", 3'000);
        big = folder("Projects/app/cache", 5'000);
        review = folder("Downloads/installers", 2'000);
        keep = folder("Documents/thesis", 1'000);
        serveReport({verdict(small, "cleanable"), verdict(big, "cleanable"),
                     verdict(review, "confirm", "Old installers"), verdict(keep, "not_recommended", "Your thesis")});
        deepScan(*state, {small, big, review, keep});
    }

    // Brings the report content up to date before it searches. Returns null if the report has no
    // panel of that kind, and needs an open view.
    VerdictSection* section(DeepVerdictKind kind) {
        view->reportContent()->flush();
        for (auto* s : view->reportContent()->sections()) {
            if (s->kind() == kind) return s;
        }
        return nullptr;
    }

    // Finds a folder's row by the id stored on it. Null means that the panel does not show the
    // row, which is also the case while it is collapsed.
    static QWidget* rowOf(VerdictSection* section, const ScanItem& item) {
        for (auto* row : section->findChildren<QWidget*>(QStringLiteral("deep.row"))) {
            if (row->property("itemID").toString() == qs(item.id.text())) return row;
        }
        return nullptr;
    }

    // Keeps the order, so comparing the ids of two lists checks their sorting too.
    static std::vector<Uuid> ids(const std::vector<ScanItem>& items) {
        std::vector<Uuid> out;
        for (const auto& i : items) out.push_back(i.id);
        return out;
    }

    // Asks through the state and not through the text field, then waits for the answer or its
    // failure and for the conversation to be rebuilt. The view must be open. A failed ASSERT in
    // here ends this helper only, not the test that called it.
    void ask(const std::string& question, const std::vector<Uuid>& focus = {}) {
        state->followUp().askDeepQuestion(question, focus);
        ASSERT_TRUE(settle(*state, [&] { return !state->followUp().deepFollowUpPending(); }));
        settleUi();
        view->conversation()->flush();
    }

    std::unique_ptr<AppSession> state;
    std::unique_ptr<InsightsStates> states;
    std::unique_ptr<DeepAnalysisView> view;
    ScanItem small, big, review, keep;
};

TEST_F(DeepAnalysisViewTest, CompleteReportShowsPanelsWithCountsLargestFirstAndTheCompletePill) {
    reportOnFourFolders();
    open();
    EXPECT_EQ(view->header()->statusText(), text("deep.status.complete"));
    EXPECT_EQ(DeepReportHeader::statusColor(*states), Theme::greenDark());
    ASSERT_TRUE(view->tabBar()->isVisible());

    const auto sections = view->reportContent()->sections();
    ASSERT_EQ(sections.size(), 3u);
    // Expected ids in display order, with the sum of the sizes: 5,000 and 3,000 make 8,000 for the
    // cleanable panel.
    const struct {
        DeepVerdictKind kind;
        std::vector<Uuid> order;
        std::int64_t total;
    } expected[] = {{DeepVerdictKind::cleanable, {big.id, small.id}, 8'000},
                    {DeepVerdictKind::confirm, {review.id}, 2'000},
                    {DeepVerdictKind::notRecommended, {keep.id}, 1'000}};
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(rawValue(e.kind)));
        auto* s = section(e.kind);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ids(s->items()), e.order);
        EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("deep.section.count"))->text(), QString::number(e.order.size()));
        EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("deep.section.total"))->text(), qs(formatBytes(e.total)));
    }
    // Rows of the keep panel are read-only: a lock and no checkbox.
    auto* kept = rowOf(section(DeepVerdictKind::notRecommended), keep);
    EXPECT_NE(kept->findChild<QWidget*>(QStringLiteral("deep.row.lock")), nullptr);
    EXPECT_EQ(kept->findChild<QWidget*>(QStringLiteral("deep.row.check")), nullptr);
    // The overview's first figure is what the cleanable panel holds.
    EXPECT_TRUE(view->reportContent()->overviewTexts().front().endsWith(qs(formatBytes(8'000))));
    // Nothing has been clicked yet: the two cleanable folders are chosen from the start, while the
    // one to confirm is not.
    EXPECT_EQ(view->footer()->trayText(), text("deep.report.selected", "2") + " " + qs(formatBytes(8'000)));
}

TEST_F(DeepAnalysisViewTest, FailedRequestShowsItsTextAndRetryShowsTheNextAttempt) {
    const auto a = folder("Projects/a", 3'000);
    // Used up by the first request, after which the lasting reply below answers the retry.
    server.replyOnce(kDeepPath, LoopbackHttpServer::Reply::with(500, "{}"));
    server.reply(kDeepPath, LoopbackHttpServer::Reply::with(200, deepReply({verdict(a, "cleanable")})));
    // The retry's request waits until the test has seen the attempt under way.
    auto gate = std::make_shared<test::Gate>();
    // Opens the gate when the test leaves, also through a failed ASSERT, so that a request still
    // waiting there is not held for good.
    const struct Opener {
        std::shared_ptr<test::Gate> gate;
        ~Opener() { gate->openAll(); }
    } opener{gate};
    // Shared with the provider, which may run on another thread, hence the atomic counter and the
    // shared ownership.
    auto asked = std::make_shared<std::atomic<int>>(0);
    // Wraps the session's own provider. It is copied into "real" before the assignment takes
    // effect, so the wrapper calls the original and not itself.
    state->report().engines.deepInsightsProvider = [gate, asked, real = state->report().engines.deepInsightsProvider](
                                                       const std::vector<ScanItem>& items, const std::string& lang,
                                                       const InsightsService::RequestContext& context) {
        // The first request goes straight through and fails. The second one waits here until the
        // test opens step 1.
        if (++*asked > 1) gate->arrive(1);
        return real(items, lang, context);
    };
    // Hands over the one folder as a finished deep scan, so no disk has to be searched.
    state->scan().engines.deepScanner = [a](const DiskScanState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::deepAnalysis, {a}}};
    };
    state->scan().startScan("test");
    // The failure happens before the screen exists, so the view has to build it from the state and
    // not from a change it has seen.
    ASSERT_TRUE(settle(*state, [&] { return state->report().deepAnalysisFailed(); }));
    open();

    auto* panel = view->reportContent()->preparationPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->stage(), ReportPreparationPanel::Stage::failed);
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("deep.preparation.detail"))->text(),
              text("deep.failure.server"));
    EXPECT_EQ(view->header()->statusText(), text("deep.report.status.failed"));
    // Without a report there is nothing to switch between.
    EXPECT_FALSE(view->tabBar()->isVisible());
    ASSERT_NE(view->footer()->actionButton(), nullptr);
    EXPECT_EQ(view->footer()->actionButton()->text(), text("deep.retry"));

    QTest::mouseClick(view->footer()->actionButton(), Qt::LeftButton);
    // Checked right after the click, before events run: the new attempt starts at once.
    ASSERT_TRUE(state->report().deepAnalysisPending());
    settleUi();
    // The request is held at the gate, so this in-between state stays as long as the checks need
    // it. The panel is asked for again because it may be a new one.
    EXPECT_EQ(view->reportContent()->preparationPanel()->stage(), ReportPreparationPanel::Stage::analysis);
    EXPECT_EQ(view->footer()->pendingText(), text("deep.report.pendingPlan"));
    EXPECT_EQ(view->header()->statusText(), text("deep.report.status.analyzing"));

    gate->open(1);
    ASSERT_TRUE(settle(*state, [&] { return !state->report().deepAnalysisPending(); }));
    settleUi();
    // Once the report is there, the preparation panel is gone and not merely hidden.
    EXPECT_EQ(view->reportContent()->preparationPanel(), nullptr);
    EXPECT_EQ(view->header()->statusText(), text("deep.status.complete"));
    // Adds each comparison as 0 or 1. Two in all, the failed request and the retry, so no further
    // attempt was made unseen.
    std::size_t reportRequests = 0;
    for (const auto& r : server.requests()) reportRequests += r.target == kDeepPath;
    EXPECT_EQ(reportRequests, 2u);
}

// Follows one folder from its checkbox to the plan. Checking a row also opens it, the footer adds
// up what is chosen, and the plan must end up with the same folders in the same order.
TEST_F(DeepAnalysisViewTest, CheckingAConfirmRowExpandsItFillsTheTrayAndThePlanHoldsTheSameFolders) {
    reportOnFourFolders();
    open();
    auto* row = rowOf(section(DeepVerdictKind::confirm), review);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->findChild<QLabel*>(QStringLiteral("deep.row.cost")), nullptr);  // the cost under a closed row
    QTest::mouseClick(row->findChild<QAbstractButton*>(QStringLiteral("deep.row.check")), Qt::LeftButton);
    settleUi();
    EXPECT_TRUE(view->viewState().isExpanded(review.id));
    // The click may have rebuilt the panel, so the old pointer is not used again.
    row = rowOf(section(DeepVerdictKind::confirm), review);
    EXPECT_NE(row->findChild<QWidget*>(QStringLiteral("deep.row.details")), nullptr);
    // The short cost line belongs to the closed row; open, the row shows its details instead.
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("deep.row.cost")), nullptr);
    // 8,000 bytes chosen from the start plus this folder's 2,000.
    EXPECT_EQ(view->footer()->trayText(), text("deep.report.selected", "3") + " " + qs(formatBytes(10'000)));

    // Checking it again takes it out but leaves it open.
    QTest::mouseClick(row->findChild<QAbstractButton*>(QStringLiteral("deep.row.check")), Qt::LeftButton);
    settleUi();
    EXPECT_TRUE(view->viewState().isExpanded(review.id));
    EXPECT_EQ(view->footer()->trayText(), text("deep.report.selected", "2") + " " + qs(formatBytes(8'000)));
    // Checked a third time, so that the folder is among those handed to the plan.
    QTest::mouseClick(
        rowOf(section(DeepVerdictKind::confirm), review)->findChild<QAbstractButton*>(QStringLiteral("deep.row.check")),
        Qt::LeftButton);
    settleUi();

    // Noted before the click, so the plan is compared with what was chosen on the report.
    const auto chosen = ids(state->review().deepSelectedItems());
    ASSERT_TRUE(view->footer()->actionButton()->isEnabled());
    QTest::mouseClick(view->footer()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(state->navigation().flow().kind(), ScanFlow::Case::plan);
    EXPECT_EQ(ids(state->review().deepPlannedItems()), chosen);
    EXPECT_EQ(chosen.size(), 3u);
}

// Which rows are open and which panels are closed must outlast a change of tab, though the widgets
// may not.
TEST_F(DeepAnalysisViewTest, TabSwitchesKeepRowsOpenAndSectionsClosed) {
    reportOnFourFolders();
    open();
    // Opens a row through its content area, which unlike the checkbox leaves the choice alone.
    QTest::mouseClick(rowOf(section(DeepVerdictKind::cleanable), big)
                          ->findChild<QAbstractButton*>(QStringLiteral("deep.row.content")),
                      Qt::LeftButton);
    QTest::mouseClick(
        section(DeepVerdictKind::notRecommended)->findChild<QAbstractButton*>(QStringLiteral("deep.section.header")),
        Qt::LeftButton);
    settleUi();
    QTest::mouseClick(view->analysisTab(), Qt::LeftButton);
    settleUi();
    EXPECT_TRUE(view->showingAnalysis());
    EXPECT_TRUE(view->composer()->isVisible());
    QTest::keyClick(view.get(), Qt::Key_BracketLeft, Qt::ControlModifier);
    QTest::mouseClick(view->reportTab(), Qt::LeftButton);
    settleUi();
    EXPECT_FALSE(view->showingAnalysis());
    EXPECT_FALSE(view->composer()->isVisible());
    // Opened before the tab changed and looked up anew here, so its state was kept outside the row
    // itself.
    EXPECT_NE(rowOf(section(DeepVerdictKind::cleanable), big)->findChild<QWidget*>(QStringLiteral("deep.row.details")),
              nullptr);
    EXPECT_EQ(rowOf(section(DeepVerdictKind::notRecommended), keep), nullptr);  // still collapsed

    // Escape leaves the analysis for the report, then the report for the
    // disk overview.
    QTest::mouseClick(view->analysisTab(), Qt::LeftButton);
    settleUi();
    ASSERT_TRUE(view->showingAnalysis());
    // The same key does two things depending on the tab in front, hence the check between the two
    // presses.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    settleUi();
    EXPECT_FALSE(view->showingAnalysis());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    settleUi();
    EXPECT_TRUE(state->navigation().diskOverviewVisible());
}

TEST_F(DeepAnalysisViewTest, ComposerCountsGraphemesAndKeepsARefusedDraft) {
    reportOnFourFolders();
    // Waits for the question accepted at the end. The drafts refused before it start no turn.
    server.reply(kFollowUpPath,
                 LoopbackHttpServer::Reply::with(200, followUpReply({"Mostly caches.", {}, "model-1", std::nullopt})));
    state->navigation().setDeepShowingAnalysis(true);
    open();
    auto* composer = view->composer();
    ASSERT_TRUE(composer->isVisible());
    // An empty field offers two suggestions; the loop below shows that they go as soon as
    // something is typed.
    EXPECT_EQ(composer->suggestions().size(), 2);

    // Builds n characters as the user counts them, taking turns between an e with a combining
    // accent (2 UTF-16 units) and a thumb with a skin tone (4 units). A draft of 1000 is therefore
    // 3000 units long, and a counter going by string length would refuse it.
    const auto draft = [](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += i % 2 ? QString::fromUtf8("\U0001F44D\U0001F3FD") : QString::fromUtf8("e\u0301");
        return s;
    };
    // The counter replaces the hint from 901 on, and 1000 is the last length that can be sent. The
    // valid 1000 comes after 1001 to show that the red colour and the block go away again.
    const struct {
        int n;
        QString counter;
        QColor color;
        bool sendable;
    } cases[] = {{900, text("deep.ui.enterToSend"), Theme::faint(), true},
                 {901, "901/1000", Theme::faint(), true},
                 {1001, "1001/1000", Theme::red(), false},
                 {1000, "1000/1000", Theme::faint(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        composer->field()->setText(draft(c.n));
        // QLineEdit sends textEdited only for the user's own typing, not for setText, so the
        // signal is sent by hand.
        emit composer->field()->textEdited(composer->field()->text());
        EXPECT_EQ(composer->counterText(), c.counter);
        EXPECT_EQ(composer->counterColor(), c.color);
        EXPECT_EQ(composer->sendButton()->isEnabled(), c.sendable);
        EXPECT_TRUE(composer->suggestions().isEmpty());
    }
    // 1001 characters: Return does nothing and the text stays.
    composer->field()->setText(draft(1001));
    emit composer->field()->textEdited(composer->field()->text());
    QTest::keyClick(composer->field(), Qt::Key_Return);
    EXPECT_TRUE(state->followUp().deepConversation().empty());
    EXPECT_EQ(view->viewState().draft().text(), draft(1001));

    // A question about a folder the report does not know is refused by the
    // state: no turn, and the typed question is still there.
    state->followUp().setDeepQuestionFocusIDs({Uuid::random()});
    settleUi();
    composer->field()->setText("  Why is it large?  ");
    emit composer->field()->textEdited(composer->field()->text());
    // The composer judges only the text, so the button is on. The refusal comes later from the
    // state, which knows the folders.
    ASSERT_TRUE(composer->sendButton()->isEnabled());
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(state->followUp().deepConversation().empty());
    // The spaces at both ends are still there too: the draft comes back exactly as it was typed.
    EXPECT_EQ(view->viewState().draft().text(), "  Why is it large?  ");
    EXPECT_EQ(composer->field()->text(), "  Why is it large?  ");

    // 1000 characters about the whole report are taken, trimmed by the
    // state, and the field empties.
    state->followUp().setDeepQuestionFocusIDs({});
    composer->field()->setText(draft(1000));
    emit composer->field()->textEdited(composer->field()->text());
    QTest::keyClick(composer->field(), Qt::Key_Return);
    // The turn is there as soon as the question is taken, before its answer has come.
    ASSERT_EQ(state->followUp().deepConversation().size(), 1u);
    EXPECT_TRUE(composer->field()->text().isEmpty());
    ASSERT_TRUE(state->followUp().deepFollowUpPending());
    EXPECT_TRUE(composer->suggestions().isEmpty());  // not while the answer is awaited
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    ASSERT_TRUE(settle(*state, [&] { return !state->followUp().deepFollowUpPending(); }));
    settleUi();
    // The field is empty and no answer is awaited, so the suggestions return.
    EXPECT_EQ(composer->suggestions().size(), 2);
}

// Takes one answer about a folder from its text to the plan: paragraphs, share of each subfolder,
// full breakdown, action cards and the animation to the tray. The inspection result is made up, so
// the sizes and shares can be worked out by hand.
TEST_F(DeepAnalysisViewTest, CannedReplyRendersTopFoldersSharesBreakdownAndAddsToThePlanWithOneFlight) {
    const auto work = folder("work", 10'500);
    serveReport({verdict(work, "confirm")});
    deepScan(*state, {work});
    // The inspection of "work" finds a (with inner inside it), b and c.
    const auto a = folder("work/a", 6'000);
    const auto inner = folder("work/a/inner", 1'000);
    const auto b = folder("work/b", 3'000);
    const auto c = folder("work/c", 1'000);
    // Taken from the session so that the made-up inspection gives each folder the identity the
    // session itself would find for it.
    const auto probe = state->followUp().engines.inspectionIdentity;
    // Captures everything by value, since it runs later than this line. The parents say that inner
    // lies in a while a, b and c lie directly in the folder asked about.
    state->followUp().engines.deepDirectoryInspector = [=](const ScanItem& target, int, std::stop_token) {
        ScanEngine::DeepDirectoryInspection r;
        r.items = {a, inner, b, c};
        r.parents = {{a.id, target.id}, {inner.id, a.id}, {b.id, target.id}, {c.id, target.id}};
        for (const auto& i : r.items) r.identities[i.id] = probe(i.url.path.string()).value_or("");
        // 500 bytes more than a, b and c together (10,000), which leaves something for the
        // remaining row.
        r.measuredBytes = 10'500;
        r.complete = true;
        return r;
    };
    DeepFollowUpReply reply;
    reply.answer = "Mostly build output.\n\nThe inner folder is part of a.";
    reply.model = "model-1";
    reply.findings = std::vector{verdict(a, "cleanable"), verdict(inner, "confirm"), verdict(b, "cleanable"),
                                 verdict(c, "not_recommended")};
    // One action of each sort: a cleanup of two folders, and a folder just to be shown.
    reply.actions = {{Kind::reviewCleanup, "Clean a and b", "Both are rebuilt.", {a.id.text(), b.id.text()}},
                     {Kind::reveal, "Look at c", "Open it.", {c.id.text()}}};
    server.reply(kFollowUpPath, LoopbackHttpServer::Reply::with(200, followUpReply(reply)));
    open();
    // With "work" as the focus, the question is about that folder and draws on the inspection
    // above.
    ask("What is in here?", {work.id});
    ASSERT_TRUE(view->showingAnalysis());

    auto* turn = view->conversation()->currentTurnView();
    ASSERT_NE(turn, nullptr);
    ASSERT_TRUE(turn->turn().reply.has_value());
    EXPECT_EQ(turn->findChildren<QLabel*>(QStringLiteral("deep.turn.paragraph")).size(), 2);
    // Shares of the 10,500 measured bytes, cut and not rounded: 6,000 is 57.1, 3,000 is 28.6,
    // 1,000 is 9.5 and the remaining 500 are 4.8 percent. That gives 57, 28, 9 and 4, which need
    // not add up to 100.
    QStringList rows;
    for (auto* r : turn->findChildren<QWidget*>(QStringLiteral("deep.distribution.row"))) rows << r->accessibleName();
    // The outer folders only (inner lies in a), shown below the focus, over
    // the measured total, shares truncated; the rest of the measured bytes
    // last.
    EXPECT_EQ(rows, (QStringList{"a\t57%", "b\t28%", "c\t9%", text("deep.ui.remaining") + "\t4%"}));

    // Closed at first, so its entries do not exist until it is opened.
    EXPECT_TRUE(turn->findChildren<QWidget*>(QStringLiteral("deep.breakdown.entry")).isEmpty());
    auto* breakdown = turn->findChild<QAbstractButton*>(QStringLiteral("deep.turn.breakdownToggle"));
    ASSERT_NE(breakdown, nullptr);
    // Four, where the distribution has three folders: the breakdown also lists inner.
    EXPECT_EQ(breakdown->text(), QString::fromStdString(LP("deep.chat.breakdown", 4)));
    QTest::mouseClick(breakdown, Qt::LeftButton);
    settleUi();
    view->conversation()->flush();
    turn = view->conversation()->currentTurnView();
    EXPECT_EQ(turn->findChildren<QWidget*>(QStringLiteral("deep.breakdown.entry")).size(), 4);

    const auto cards = turn->findChildren<DeepFollowUpActionCard*>();
    ASSERT_EQ(cards.size(), 2);
    auto* cleanup = cards[0];
    // a and b are both checked at the start: 6,000 and 3,000 bytes.
    EXPECT_EQ(cleanup->estimateText(), qs(formatBytes(9'000)));
    EXPECT_EQ(cleanup->actionButton()->text(), text("deep.plan.add"));
    EXPECT_EQ(cards[1]->actionButton()->text(), text("common.revealInFinder"));

    // Unchecking b lowers the estimate.
    for (auto* check : cleanup->findChildren<QAbstractButton*>(QStringLiteral("deep.card.check"))) {
        // Picks the box by the folder's id and not by its position on the card.
        if (check->property("itemID").toString() == qs(b.id.text())) QTest::mouseClick(check, Qt::LeftButton);
    }
    settleUi();
    view->conversation()->flush();
    cleanup = view->conversation()->currentTurnView()->findChildren<DeepFollowUpActionCard*>()[0];
    // Only a's 6,000 bytes are left.
    EXPECT_EQ(cleanup->estimateText(), qs(formatBytes(6'000)));

    // The tray's light is on for a moment only: a loaded machine may run
    // the event loop again only after it went out, so its coming is noted.
    bool lit = false;
    // Remembers that the light was on even once. The view is the connection's context, so it ends
    // with the view.
    QObject::connect(&view->viewState(), &DeepReportViewState::planHighlightChanged, view.get(),
                     [&] { lit = lit || view->viewState().planHighlighted(); });
    QTest::mouseClick(cleanup->actionButton(), Qt::LeftButton);
    // The choice does not wait for the animation: the flight has only begun, yet a is already
    // selected, and the unchecked b is not.
    EXPECT_EQ(view->flights().size(), 1u);
    EXPECT_TRUE(state->review().isItemSelected(a));
    EXPECT_FALSE(state->review().isItemSelected(b));
    settleUi();
    view->conversation()->flush();
    cleanup = view->conversation()->currentTurnView()->findChildren<DeepFollowUpActionCard*>()[0];
    EXPECT_EQ(cleanup->actionButton()->text(), text("deep.plan.added"));
    // Added once, the card cannot add the same folder again.
    EXPECT_FALSE(cleanup->actionButton()->isEnabled());
    // The tile lands and the tray lights up, then goes out.
    ASSERT_TRUE(processEventsUntil([&] { return lit; }));
    // The light comes on when the tile has landed, so by then no flight is left.
    EXPECT_TRUE(view->flights().empty());
    ASSERT_TRUE(processEventsUntil([&] { return !view->viewState().planHighlighted(); }));
}

TEST_F(DeepAnalysisViewTest, ReducedMotionAddsWithoutAFlightButStillLightsTheTray) {
    const auto a = folder("work/a", 6'000);
    serveReport({verdict(a, "confirm")});
    deepScan(*state, {a});
    // The same kind of reply as above with its fields in order: answer, actions, model and no
    // findings.
    DeepFollowUpReply reply{
        "Build output.", {{Kind::reviewCleanup, "Clean a", "Rebuilt.", {a.id.text()}}}, "m", std::nullopt};
    server.reply(kFollowUpPath, LoopbackHttpServer::Reply::with(200, followUpReply(reply)));
    open();
    // Set after the view is built and before the click, which is when the choice between flight
    // and no flight is made.
    view->setReduceMotion(true);
    ask("What is in here?");
    auto* card = view->conversation()->currentTurnView()->findChild<DeepFollowUpActionCard*>();
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(view->flights().empty());
    // With no tile to wait for, the light is on as soon as the click returns, so it can be read
    // directly.
    EXPECT_TRUE(view->viewState().planHighlighted());
    ASSERT_TRUE(processEventsUntil([&] { return !view->viewState().planHighlighted(); }));
    EXPECT_TRUE(state->review().isItemSelected(a));
}

// An answer that arrived but named folders the report does not know is
// refused for what it says, not "could not be fetched"; and where no service
// is configured no retry is offered that could never succeed.
TEST_F(DeepAnalysisViewTest, ARefusedAnswerSaysSoAndNoRetryWithoutAService) {
    reportOnFourFolders();
    // The action names a random id that no folder of the report has. The server answers with 200,
    // so the request itself succeeds and it is the content that is turned down.
    DeepFollowUpReply stray{
        "These are caches.", {{Kind::reveal, "Show", "Look.", {Uuid::random().text()}}}, "m", std::nullopt};
    server.reply(kFollowUpPath, LoopbackHttpServer::Reply::with(200, followUpReply(stray)));
    open();
    ask("Which folders are safe?");
    auto* turn = view->conversation()->currentTurnView();
    ASSERT_NE(turn, nullptr);
    ASSERT_NE(turn->findChild<QWidget*>(QStringLiteral("deep.turn.failed")), nullptr);
    EXPECT_EQ(turn->findChild<QLabel*>(QStringLiteral("deep.turn.reason"))->text(), text("deep.chat.refused"));
    EXPECT_NE(turn->findChild<QAbstractButton*>(QStringLiteral("deep.turn.retry")), nullptr);

    // Replaced after the turn has failed. The turn is the same, so the new reason and the missing
    // button below come from asking again when it is drawn.
    state->report().engines.serviceConfigured = [] { return false; };
    view->conversation()->setHistoryOpen(false);  // builds the turns again
    view->conversation()->flush();
    turn = view->conversation()->currentTurnView();
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->findChild<QLabel*>(QStringLiteral("deep.turn.reason"))->text(), text("deep.notConfigured.short"));
    // Absent altogether, not just disabled.
    EXPECT_EQ(turn->findChild<QAbstractButton*>(QStringLiteral("deep.turn.retry")), nullptr);
}

// A retry must answer the failed turn in place, and a turn about another folder must not stay in
// front. The test then checks that a refused action is reported on just one of the two tabs.
TEST_F(DeepAnalysisViewTest, FailedTurnOffersRetryAndOtherScopesMoveIntoTheHistory) {
    reportOnFourFolders();
    // Fails the first question only; the reply below is there for the retry.
    server.replyOnce(kFollowUpPath, LoopbackHttpServer::Reply::with(500, "{}"));
    server.reply(kFollowUpPath,
                 LoopbackHttpServer::Reply::with(200, followUpReply({"Caches.", {}, "model-1", std::nullopt})));
    open();
    ask("Which folders are safe?");
    auto* turn = view->conversation()->currentTurnView();
    ASSERT_NE(turn, nullptr);
    ASSERT_NE(turn->findChild<QWidget*>(QStringLiteral("deep.turn.failed")), nullptr);
    EXPECT_EQ(turn->findChild<QLabel*>(QStringLiteral("deep.turn.reason"))->text(), text("deep.chat.failed"));
    auto* retry = turn->findChild<QAbstractButton*>(QStringLiteral("deep.turn.retry"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(settle(*state, [&] { return !state->followUp().deepFollowUpPending(); }));
    settleUi();
    view->conversation()->flush();
    turn = view->conversation()->currentTurnView();
    ASSERT_NE(turn, nullptr);
    // One paragraph from the new answer, and no history beside it: the retry took the place of the
    // failed turn instead of adding a second one.
    EXPECT_EQ(turn->findChildren<QLabel*>(QStringLiteral("deep.turn.paragraph")).size(), 1);
    EXPECT_TRUE(view->conversation()->historyLabel().isEmpty());

    // A folder never asked about: the ready state, and the whole-report turn
    // moves into a history of one.
    view->viewState().askAbout(big);
    settleUi();
    view->conversation()->flush();
    // The earlier turn was about the whole report, so it does not count as the current one for
    // this folder.
    EXPECT_EQ(view->conversation()->currentTurnView(), nullptr);
    EXPECT_EQ(view->conversation()->findChild<QLabel*>(QStringLiteral("deep.conversation.emptyTitle"))->text(),
              text("deep.folder.readyTitle"));
    EXPECT_EQ(view->conversation()->historyLabel(), text("deep.ui.history", "1"));
    // Asking about a folder also puts a ready question into the draft.
    EXPECT_EQ(view->viewState().draft().text(), text("deep.ui.folderQuestion"));

    // A refused action shows the note in the conversation, and in the footer
    // only on the report tab.
    state->followUp().setDeepActionError(true);
    settleUi();
    view->conversation()->flush();
    EXPECT_TRUE(view->conversation()->actionNoticeShown());
    // The analysis tab is in front, where the conversation already shows the note.
    EXPECT_FALSE(view->footer()->actionNoteShown());
    QTest::mouseClick(view->reportTab(), Qt::LeftButton);
    EXPECT_TRUE(view->footer()->actionNoteShown());
}

// Covers the picker on its own, with its search, and then inside the folder header, where a choice
// must change the focus of the question.
TEST_F(DeepAnalysisViewTest, PickerListsAndFiltersTheKnownFoldersAndChoosingAsksAboutOne) {
    reportOnFourFolders();
    state->navigation().setDeepShowingAnalysis(true);
    open();
    std::vector<Uuid> chosen;
    DeepDirectoryPicker picker(*states, [&](const ScanItem& item) { chosen.push_back(item.id); });
    // A search ignores case and spaces at its ends, and looks at names, paths and the AI's
    // description. "projects/app" is found only in paths and fits two folders, while an empty
    // search lists all four, largest first.
    const struct {
        const char* search;
        std::vector<Uuid> expected;
    } cases[] = {
        {"", {big.id, small.id, review.id, keep.id}},
        {"   ", {big.id, small.id, review.id, keep.id}},
        {"CACHE", {big.id}},
        {"projects/app", {big.id, small.id}},
        {"installers ", {review.id}},
        {"thesis", {keep.id}},
        {"old install", {review.id}},  // the AI's identity text only
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        picker.searchField()->setText(c.search);
        EXPECT_EQ(ids(picker.choices()), c.expected);
        // The label may exist and be hidden. This picker is never shown, so plain visibility would
        // be false throughout; isVisibleTo asks whether the label would show together with the
        // picker.
        EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("deep.folder.noMatches")) != nullptr &&
                      picker.findChild<QLabel*>(QStringLiteral("deep.folder.noMatches"))->isVisibleTo(&picker),
                  c.expected.empty());
    }
    picker.searchField()->setText("build");
    // Only the build folder matches the search here, and choosing it must call back once with its
    // id.
    ASSERT_TRUE(picker.choose(small.id));
    EXPECT_EQ(chosen, std::vector<Uuid>{small.id});

    // The header's picker makes the chosen folder the question's focus and
    // prepares the question.
    view->viewState().draft().setText("typed");
    auto* button = view->folderHeader()->findChild<QAbstractButton*>(QStringLiteral("deep.folder.pickerButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    settleUi();
    ASSERT_NE(view->folderHeader()->directoryPopover(), nullptr);
    // The popover holds a picker of the same type, so the test can choose in it directly instead
    // of clicking a row.
    auto* popoverPicker = qobject_cast<DeepDirectoryPicker*>(view->folderHeader()->directoryPopover()->content());
    ASSERT_NE(popoverPicker, nullptr);
    ASSERT_TRUE(popoverPicker->choose(review.id));
    settleUi();
    view->folderHeader()->flush();
    // The choice has replaced the focus, closed the picker and put the ready question in place of
    // "typed". Header and composer must both name the folder.
    EXPECT_EQ(state->followUp().deepQuestionFocusIDs(), std::vector<Uuid>{review.id});
    EXPECT_FALSE(view->viewState().showingDirectoryPicker());
    EXPECT_EQ(view->viewState().draft().text(), text("deep.ui.folderQuestion"));
    EXPECT_EQ(view->folderHeader()->titleText(), qs(review.name));
    EXPECT_EQ(view->composer()->scopeText(), qs(review.name));
}

TEST_F(DeepAnalysisViewTest, DeepScanProgressShowsTheScanLineAndGoesBackWithoutStopping) {
    // Set before the widget is made, so the first line comes from the present state and the one
    // after it from a change.
    state->navigation().setFlow(ScanFlow::scanning("Measuring ~/Projects"));
    DeepScanProgressView progress(*states);
    EXPECT_EQ(progress.panel()->stage(), ReportPreparationPanel::Stage::scan);
    // Read from the tooltip, which carries the scan line as it was sent.
    EXPECT_EQ(progress.panel()->findChild<QLabel*>(QStringLiteral("deep.preparation.detail"))->toolTip(),
              "Measuring ~/Projects");
    // No events are run before the next check, so the line has to follow the state directly.
    state->navigation().setFlow(ScanFlow::scanning("Measuring ~/Library"));
    EXPECT_EQ(progress.panel()->findChild<QLabel*>(QStringLiteral("deep.preparation.detail"))->toolTip(),
              "Measuring ~/Library");

    // The router's pages own their binding and go cleanly.
    std::unique_ptr<QWidget> page(DeepScreens::scanProgress(state->navigation(), state->scan(), state->review(),
                                                            state->report(), state->followUp()));
    // The page has the states as a child object, so they live exactly as long as the page.
    EXPECT_NE(page->findChild<InsightsStates*>(), nullptr);
    // The second page is built before the first one is deleted, so for a moment two pages follow
    // the same session.
    page.reset(
        DeepScreens::analysis(state->navigation(), state->scan(), state->review(), state->report(), state->followUp()));
    page->show();
    settleUi();
    // Changed right before the page is deleted, so an update it may have put off must go with it.
    state->navigation().setFlow(ScanFlow::scanning("Measuring ~/Movies"));
    page.reset();
    // The page is gone by now. A connection left behind would be called here on deleted objects.
    state->navigation().setFlow(ScanFlow::scanning("Measuring ~/Music"));
}

}  // namespace DeepAnalysisViewTest
}  // namespace tessary
