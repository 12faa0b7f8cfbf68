/*
 * Drives follow-up questions about an accepted deep report from start to end: each test builds a
 * session that already holds a report, asks a question, lets it settle and then reads the
 * conversation, the discovered sub-folders and the selection. Replies come either from the
 * loopback server, which exercises the real request and reply checks, or from provider and
 * inspector lambdas put into the engines, which let a test decide what is found and when an answer
 * returns. State builds up within a test, so the order of questions matters: a retry reuses the
 * last turn, and later actions refer to turns and sub-folders that earlier questions produced.
 */
#include <future>
#include <mutex>

#include "ReportTestFixture.h"
#include "core/i18n/Localization.h"
#include "core/insights/DeepReportChecks.h"

namespace tessary {
namespace FollowUpFlowTest {

using test::LoopbackHttpServer;
using test::processEventsUntil;

// Title and detail are fixed, so an action built locally from the same kind and ids has the same
// content as one that travelled through a served reply.
// ReviewCleanupRollsBackExactlyWhenTheReportCannotBeSaved relies on this when it performs its own
// copy instead of the one in the turn.
DeepFollowUpAction action(DeepFollowUpAction::Kind kind, const std::vector<Uuid>& ids) {
    DeepFollowUpAction a;
    a.kind = kind;
    a.title = "Clean";
    a.detail = "Regenerable";
    for (const auto& id : ids) a.itemIDs.push_back(id.text());
    return a;
}

// Leaving out `findings` gives a reply with no findings at all, which differs from one with an
// empty list. A question about the whole report needs the former.
DeepFollowUpReply answer(std::vector<DeepFollowUpAction> actions = {},
                         std::optional<std::vector<InsightsService::ItemVerdict>> findings = std::nullopt) {
    return {"These are build caches.", std::move(actions), "model-1", std::move(findings)};
}

class FollowUpFlowTest : public test::ReportTest {
protected:
    // A state with an accepted report on the given folders, all cleanable.
    std::unique_ptr<AppSession> reportedState(const std::vector<ScanItem>& items) {
        // Serving the report uses up the server's first request, so a test that counts requests
        // sees its first question as number two. The final check catches a report that was not
        // accepted before it shows up as a confusing failure later on.
        auto state = makeState();
        std::vector<InsightsService::ItemVerdict> verdicts;
        for (const auto& i : items) verdicts.push_back(verdict(i, "cleanable"));
        serveReport(verdicts);
        deepScan(*state, items);
        EXPECT_TRUE(state->followUp().canAskDeepQuestion());
        return state;
    }

    // Asks and waits until the question has ended.
    static void ask(AppSession& state, const std::string& text, const std::vector<Uuid>& focus = {}) {
        // A refused question leaves the pending flag unset, so the wait ends at once and the
        // caller has to check for a new turn itself. A failed ASSERT here returns from this helper
        // only; the calling test carries on.
        state.followUp().askDeepQuestion(text, focus);
        ASSERT_TRUE(settle(state, [&] { return !state.followUp().deepFollowUpPending(); }));
    }

    // Resends the last turn under its own id, so the conversation must not be empty. A reply meant
    // for the resend has to be served before this call.
    static void retry(AppSession& state) {
        state.followUp().retryDeepQuestion(state.followUp().deepConversation().back().id);
        ASSERT_TRUE(settle(state, [&] { return !state.followUp().deepFollowUpPending(); }));
    }

    // Returns a copy, which keeps its id and path after a later inspection replaces the discovered
    // list. A missing name is recorded as a failure and yields a default item, so the test goes on
    // with an id that matches nothing.
    static ScanItem discovered(const AppSession& state, const std::string& name) {
        for (const auto& i : state.followUp().deepDiscoveredItems()) {
            if (i.name == name) return i;
        }
        ADD_FAILURE() << "no discovered " << name;
        return {};
    }
};

TEST_F(FollowUpFlowTest, QuestionValidationAndInspectionBudgets) {
    std::vector<ScanItem> items;
    for (int i = 0; i < 9; ++i) items.push_back(folder("f" + std::to_string(i), 10 + i));
    auto state = reportedState(items);
    std::vector<std::pair<Uuid, int>> inspected;
    // Stands in for the disk scan and records which folder was inspected and with what limit. It
    // reports no sub-folders, so the plain answer below needs no findings to be accepted.
    state->followUp().engines.deepDirectoryInspector = [&](const ScanItem& item, int limit, std::stop_token) {
        inspected.emplace_back(item.id, limit);  // the inspections never overlap
        ScanEngine::DeepDirectoryInspection r;
        r.complete = true;
        r.measuredBytes = item.size;
        return r;
    };
    state->followUp().engines.deepFollowUpProvider = [](const InsightsService::FollowUpContext&,
                                                        const InsightsService::RequestContext&) {
        return std::optional<DeepFollowUpReply>(answer());
    };
    // Gives the first `n` folders in report order; `n` may not exceed the nine created above.
    const auto ids = [&](std::size_t n) {
        std::vector<Uuid> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(items[i].id);
        return out;
    };
    std::string combining;
    for (int i = 0; i < 1000; ++i) combining += "e\u0301";  // 1000 characters, 2000 code points

    struct Case {
        std::string text;
        std::vector<Uuid> focus;
        bool asked;
        int budget = 0;
    };
    // Length is measured after trimming and in visible characters: the second text is 1003
    // characters long as typed but 1000 once trimmed, and the combining text passes although it
    // holds 2000 code points. The limits per folder fit min(16, (32 - n) / n) in whole numbers:
    // one folder gets 16, two get 30 / 2 = 15, three get 29 / 3 = 9 and eight get 24 / 8 = 3. Nine
    // folders, a repeated id and an id unknown to the report are refused outright.
    const std::vector<Case> cases = {
        {" \n\t ", {}, false},
        {"  " + std::string(1000, 'q') + "\n", {}, true},
        {std::string(1001, 'q'), {}, false},
        {combining, {}, true},
        {"Why?", ids(1), true, 16},
        {"Why?", ids(2), true, 15},
        {"Why?", ids(3), true, 9},
        {"Why?", ids(8), true, 3},
        {"Why?", ids(9), false},
        {"Why?", {items[0].id, items[0].id}, false},
        {"Why?", {Uuid::random()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 8) + " / " + std::to_string(c.focus.size()));
        // All cases share one session, so the turn count is compared with its value just before
        // the question, not with a fixed number.
        const auto turns = state->followUp().deepConversation().size();
        inspected.clear();
        ask(*state, c.text, c.focus);
        ASSERT_EQ(state->followUp().deepConversation().size(), turns + (c.asked ? 1 : 0));
        if (!c.asked) continue;
        const auto& turn = state->followUp().deepConversation().back();
        EXPECT_EQ(turn.question, DeepReportChecks::trimmed(c.text));
        EXPECT_TRUE(turn.reply.has_value());
        // One inspection per focused folder, in the order of the focus; the text-only cases expect
        // none.
        ASSERT_EQ(inspected.size(), c.focus.size());
        for (std::size_t i = 0; i < inspected.size(); ++i) {
            EXPECT_EQ(inspected[i].first, c.focus[i]);
            EXPECT_EQ(inspected[i].second, c.budget);
        }
        // Without a focus nothing is measured, and the total must then be absent rather than zero.
        EXPECT_EQ(turn.inspectedTotalBytes.has_value(), !c.focus.empty());
    }
}

TEST_F(FollowUpFlowTest, ReplyChecks) {
    auto parent = folder("proj", 10);
    folder("proj/x", 3000);
    folder("proj/y", 2000);
    auto other = folder("other", 10);
    auto state = reportedState({parent, other});

    // The first attempt fails and leaves the discovered sub-folders without
    // an assessment; each case then resends the same turn.
    server.replyOnce(kFollowUpPath, LoopbackHttpServer::Reply::with(500, "{}"));
    ask(*state, "What is in proj?", {parent.id});
    ASSERT_TRUE(state->followUp().deepConversation().back().failed);
    ASSERT_EQ(state->followUp().deepDiscoveredItems().size(), 2u);
    const auto x = discovered(*state, "x");
    const auto y = discovered(*state, "y");
    using Kind = DeepFollowUpAction::Kind;
    // A finding for each of the two discovered sub-folders, which is what an acceptable reply to
    // this turn has to carry.
    const auto findings = [&] {
        return std::vector<InsightsService::ItemVerdict>{verdict(x, "cleanable"), verdict(y, "confirm")};
    };
    std::vector<Uuid> many;
    for (int i = 0; i < 33; ++i) many.push_back(Uuid::random());

    struct Case {
        const char* name;
        DeepFollowUpReply reply;
        bool accepted;
    };
    auto emptyCost = findings();
    emptyCost[1].cost = "";
    // Replacing y's finding keeps the list at two entries, so comparing the number of findings
    // with the number of sub-folders would not notice the mistake.
    auto twice = findings();
    twice[1] = verdict(x, "confirm");
    // The valid reply has to stay last: it ends the failed state that the resends depend on, and
    // the steps after the loop pick its actions by position, 0 for reveal and 2 for analyze. It
    // also reveals the parent together with x, the same pair that is refused for a cleanup, so
    // that rule depends on the kind of action.
    std::vector<Case> cases = {
        {"four actions", answer(std::vector<DeepFollowUpAction>(4, action(Kind::reveal, {x.id})), findings()), false},
        {"empty cost", answer({}, emptyCost), false},
        {"a sub-folder without a finding", answer({}, std::vector{verdict(x, "cleanable")}), false},
        {"a sub-folder twice", answer({}, twice), false},
        {"33 ids", answer({action(Kind::reveal, many)}, findings()), false},
        {"an item outside the focus", answer({action(Kind::reveal, {other.id})}, findings()), false},
        {"a folder with its own sub-folder", answer({action(Kind::reviewCleanup, {parent.id, x.id})}, findings()),
         false},
        {"blank answer", DeepFollowUpReply{" \n", {}, "m", findings()}, false},
        {"valid",
         answer({action(Kind::reveal, {parent.id, x.id}), action(Kind::reviewCleanup, {x.id}),
                 action(Kind::analyze, {y.id, x.id})},
                findings()),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.replyOnce(kFollowUpPath, LoopbackHttpServer::Reply::with(200, followUpReply(c.reply)));
        retry(*state);
        const auto& turn = state->followUp().deepConversation().back();
        EXPECT_EQ(turn.failed, !c.accepted);
        EXPECT_EQ(turn.reply.has_value(), c.accepted);
    }
    EXPECT_EQ(state->followUp().deepConversation().size(), 1u);  // every resend reused the turn
    EXPECT_EQ(state->followUp().deepDiscoveredVerdicts().size(), 2u);
    const auto requests = server.requests();
    // The request carries the id of its turn, so a resend goes out under the same id as the first
    // attempt.
    EXPECT_EQ(requests.back().header("x-deep-request"), state->followUp().deepConversation().back().id.text());

    // The accepted reveal action shows both folders, and nothing once one
    // of them is gone.
    std::vector<std::filesystem::path> revealed;
    // Captures the paths instead of opening a file manager.
    state->navigation().engines.deepRevealProvider = [&](const std::vector<std::filesystem::path>& paths) {
        revealed = paths;
    };
    // Both the action and the turn id are copied, because the analyze action below appends a turn
    // and back() then means a different one.
    const auto reveal = state->followUp().deepConversation().back().reply->actions.at(0);
    const Uuid turn = state->followUp().deepConversation().back().id;
    EXPECT_TRUE(state->followUp().performDeepAction(reveal, turn));
    EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{parent.url.path, x.url.path}));
    // Cleared so that an empty list at the end proves that the refused reveal passed on no paths.
    revealed.clear();

    // The analyze action asks about its items at once, and is carried out
    // even though that question then fails.
    const auto analyze = state->followUp().deepConversation().back().reply->actions.at(2);
    EXPECT_TRUE(state->followUp().performDeepAction(analyze, turn));
    // Checked before any waiting: the new turn and its focus must be in place as soon as
    // performDeepAction returns.
    ASSERT_EQ(state->followUp().deepConversation().size(), 2u);
    EXPECT_EQ(state->followUp().deepConversation().back().question, L("deep.chat.analyzeQuestion"));
    // Compared as sets, since the action lists y before x and the order is of no interest here.
    EXPECT_EQ(std::set<Uuid>(state->followUp().deepQuestionFocusIDs().begin(),
                             state->followUp().deepQuestionFocusIDs().end()),
              (std::set<Uuid>{x.id, y.id}));
    // No reply is served for this question, so it fails. It has to end before the next one is
    // asked.
    ASSERT_TRUE(settle(*state, [&] { return !state->followUp().deepFollowUpPending(); }));
    EXPECT_TRUE(state->followUp().deepConversation().back().failed);

    // Only x is removed; the parent still exists, yet the whole action is refused instead of
    // revealing what is left.
    std::filesystem::remove_all(x.url.path);
    EXPECT_FALSE(state->followUp().performDeepAction(reveal, turn));
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(state->navigation().finderRevealError().has_value());

    // A question about the whole report must not carry findings.
    server.replyOnce(kFollowUpPath, LoopbackHttpServer::Reply::with(
                                        200, followUpReply(answer({}, std::vector{verdict(x, "confirm")}))));
    ask(*state, "And overall?");
    EXPECT_TRUE(state->followUp().deepConversation().back().failed);
    // The same turn is accepted once the reply leaves the findings out, which shows that they were
    // the reason for the refusal.
    server.replyOnce(kFollowUpPath, LoopbackHttpServer::Reply::with(200, followUpReply(answer())));
    retry(*state);
    EXPECT_FALSE(state->followUp().deepConversation().back().failed);
}

TEST_F(FollowUpFlowTest, ReinspectionReplacesSubfoldersAndKeepsOnlyVerifiedConfirmations) {
    auto parent = folder("proj", 10);
    auto state = reportedState({parent});
    struct Sub {
        std::string name;
        std::int64_t size;
        std::string identity;
    };
    // The inspector reads these by reference, so changing `next` or `complete` between questions
    // decides what the next inspection finds.
    std::vector<Sub> next;
    bool complete = true;
    std::vector<Uuid> order;
    state->followUp().engines.deepDirectoryInspector = [&](const ScanItem& target, int, std::stop_token) {
        order.push_back(target.id);
        ScanEngine::DeepDirectoryInspection r;
        r.complete = complete;
        r.measuredBytes = 1000;
        // Only the parent has sub-folders; any other target comes back measured but empty.
        if (target.id != parent.id) return r;
        for (const auto& sub : next) {
            // A fresh item is built on every inspection, so the same folder gets a new id each
            // time. That is why a confirmation has to be carried over by comparing the folder
            // itself and not its id.
            ScanItem i;
            i.url = FileUrl::directory(parent.url.path / sub.name);
            i.name = sub.name;
            i.size = sub.size;
            i.fileCount = 1;
            r.items.push_back(i);
            r.parents[i.id] = parent.id;
            r.identities[i.id] = sub.identity;
        }
        return r;
    };
    // Assesses every candidate that has no assessment yet.
    state->followUp().engines.deepFollowUpProvider = [&](const InsightsService::FollowUpContext& context,
                                                         const InsightsService::RequestContext&) {
        std::vector<InsightsService::ItemVerdict> findings;
        for (const auto& c : context.items) {
            // The parent already has its verdict from the report, and a sub-folder whose
            // assessment was kept is skipped too. The list may therefore end up empty, but it is
            // always present.
            if (c.assessment) continue;
            InsightsService::ItemVerdict v;
            v.id = c.evidence.id;
            v.identity = "Cache";
            v.cost = "None";
            v.verdict = "cleanable";
            findings.push_back(v);
        }
        return std::optional<DeepFollowUpReply>(answer({}, findings));
    };

    next = {{"x", 10, "1:1"}, {"y", 20, "1:2"}};
    ask(*state, "What is inside?", {parent.id});
    ASSERT_FALSE(state->followUp().deepConversation().back().failed);
    // Selecting a discovered sub-folder is what confirms it.
    for (const auto& name : {"x", "y"}) state->review().setDeepItemSelected(discovered(*state, name), true);
    EXPECT_EQ(state->followUp().deepConfirmedDiscoveredIDs().size(), 2u);
    const Uuid oldX = discovered(*state, "x").id;

    // Same path, size, file count and identity: confirmed again under the
    // new id; y changed size and is not.
    next = {{"x", 10, "1:1"}, {"y", 25, "1:2"}};
    ask(*state, "And now?", {parent.id});
    const auto x = discovered(*state, "x");
    const auto y = discovered(*state, "y");
    EXPECT_NE(x.id, oldX);
    EXPECT_EQ(state->followUp().deepDiscoveredItems().size(), 2u);
    EXPECT_EQ(state->followUp().deepConfirmedDiscoveredIDs(), (std::unordered_set<Uuid>{x.id}));
    // The parent's figure is the inspector's own measurement, not the sum of the listed
    // sub-folders, which would be 10 + 25 = 35.
    EXPECT_EQ(state->followUp().deepMeasuredBytes().at(parent.id), 1000);
    EXPECT_EQ(state->followUp().deepConversation().back().inspectedCount, 2);

    // An inspection stopped at a limit: the folder is listed incomplete and
    // no confirmation is carried over.
    complete = false;
    order.clear();
    ask(*state, "Once more?", {x.id, parent.id});
    EXPECT_EQ(order, (std::vector<Uuid>{parent.id, x.id}));  // deep items first, the targets fixed up front
    EXPECT_TRUE(state->followUp().deepIncompleteRoots().contains(parent.id));
    // x still has the size and identity it was confirmed with, so the incomplete inspection alone
    // is what drops its confirmation.
    EXPECT_TRUE(state->followUp().deepConfirmedDiscoveredIDs().empty());
    EXPECT_FALSE(state->followUp().deepConversation().back().inspectionComplete);
    // The turn keeps the context that went with its request, and that context must also say that
    // the inspection was cut short.
    ASSERT_TRUE(state->followUp().deepConversation().back().requestContext.has_value());
    EXPECT_EQ(state->followUp().deepConversation().back().requestContext->inspectionComplete, false);

    // A later complete inspection takes the folder off the incomplete list again.
    complete = true;
    ask(*state, "Complete now?", {parent.id});
    EXPECT_FALSE(state->followUp().deepIncompleteRoots().contains(parent.id));
}

TEST_F(FollowUpFlowTest, ReviewCleanupRollsBackExactlyWhenTheReportCannotBeSaved) {
    auto parent = folder("proj", 10);
    folder("proj/x", 3000);
    auto state = reportedState({parent});
    // With the parent deselected and x checked as unselected below, a later selection of x can
    // come only from the cleanup action.
    state->review().setDeepItemSelected(parent, false);
    ask(*state, "What is in proj?", {parent.id});  // no reply served: fails, sub-folder found
    const auto x = discovered(*state, "x");
    const auto cleanup = action(DeepFollowUpAction::Kind::reviewCleanup, {x.id});
    server.replyOnce(kFollowUpPath, LoopbackHttpServer::Reply::with(
                                        200, followUpReply(answer({cleanup}, std::vector{verdict(x, "cleanable")}))));
    retry(*state);
    const Uuid turn = state->followUp().deepConversation().back().id;
    ASSERT_TRUE(state->followUp().deepConversation().back().reply.has_value());
    ASSERT_FALSE(state->review().isItemSelected(x));

    // A file where the report folder should be: every save fails.
    const auto reportFolder = tmp / "report";
    // The real folder is moved aside, not deleted, so the saved report can be put back unchanged
    // for the second attempt.
    std::filesystem::rename(reportFolder, tmp / "report-away");
    tmp.write("report", "not a folder");
    // Copies taken before the attempt; references would follow the state and the comparisons below
    // would prove nothing.
    const auto excluded = state->review().excludedItemIDs();
    const auto confirmed = state->followUp().deepConfirmedDiscoveredIDs();
    const auto session = state->report().deepSession();
    EXPECT_FALSE(state->followUp().performDeepAction(cleanup, turn));
    EXPECT_EQ(state->review().excludedItemIDs(), excluded);
    EXPECT_EQ(state->followUp().deepConfirmedDiscoveredIDs(), confirmed);
    EXPECT_EQ(state->report().deepSession(), session);
    EXPECT_FALSE(state->review().isItemSelected(x));
    // A failed save does not set this flag, whereas the refused choice further down does.
    EXPECT_FALSE(state->followUp().deepActionError());

    // The plain file has to go first, because a directory cannot be renamed onto it.
    std::filesystem::remove(reportFolder);
    std::filesystem::rename(tmp / "report-away", reportFolder);
    // The failed attempt has not used up the action: the same one succeeds on the same turn once
    // saving works.
    EXPECT_TRUE(state->followUp().performDeepAction(cleanup, turn));
    EXPECT_TRUE(state->review().isItemSelected(x));
    // Loaded from the store, so this proves that the confirmation reached the disk and not just
    // the session in memory.
    EXPECT_TRUE(state->context().deepSessionStore().load()->confirmedDiscoveredIDs->contains(x.id));

    // Refusals: an empty choice, a choice outside the action, an action the
    // reply never proposed.
    EXPECT_FALSE(state->followUp().performDeepAction(cleanup, turn, std::set<Uuid>{}));
    EXPECT_TRUE(state->followUp().deepActionError());
    EXPECT_FALSE(state->followUp().performDeepAction(cleanup, turn, std::set<Uuid>{parent.id}));
    // The item matches the proposed cleanup but the kind does not, so the ids alone are not enough
    // to make an action valid.
    EXPECT_FALSE(state->followUp().performDeepAction(action(DeepFollowUpAction::Kind::reveal, {x.id}), turn));
}

TEST_F(FollowUpFlowTest, PendingFlagEndsAfterATimeout) {
    auto a = folder("a", 10);
    auto state = reportedState({a});
    // Set only after the report has been accepted, since from here on the server leaves follow-up
    // requests without an answer.
    server.reply(kFollowUpPath, LoopbackHttpServer::Reply::hanging());
    const std::string base = server.baseURL();
    state->followUp().engines.deepFollowUpProvider = [base, home = env.home](
                                                         const InsightsService::FollowUpContext& body,
                                                         const InsightsService::RequestContext& context) {
        InsightsService::Connection connection;
        connection.baseURL = base;
        connection.home = home;
        // Sends the real request with its timeout cut to 200 ms, so the genuine timeout path runs
        // without a long wait. The stop token is passed on, which keeps the request cancellable.
        connection.transport = [](const HttpClient::Request& request, std::stop_token stop) {
            auto shortened = request;
            shortened.timeout = std::chrono::milliseconds(200);
            return HttpClient::send(shortened, stop);
        };
        return InsightsService::followUp(body, connection, context);
    };
    ask(*state, "Is this safe?");
    EXPECT_FALSE(state->followUp().deepFollowUpPending());
    EXPECT_TRUE(state->followUp().deepConversation().back().failed);
    // The question also counts as disk work while it runs, so a timeout must release that flag as
    // well or other work would stay blocked.
    EXPECT_FALSE(state->navigation().diskWorkInProgress());
    EXPECT_TRUE(state->followUp().canAskDeepQuestion());
}

TEST_F(FollowUpFlowTest, CancelEndsTheQuestionAndAStaleCompletionLeavesTheNewerFlag) {
    auto a = folder("a", 10);
    auto state = reportedState({a});
    std::mutex mutex;
    std::vector<std::shared_future<void>> gates;
    std::promise<void> first;
    std::promise<void> second;
    // One gate per provider call, picked by the call count: the first question waits on `first`,
    // the second on `second`. The test thereby decides when each answer returns.
    gates = {first.get_future().share(), second.get_future().share()};
    std::atomic<int> calls{0};
    state->followUp().engines.deepFollowUpProvider = [&](const InsightsService::FollowUpContext&,
                                                         const InsightsService::RequestContext&) {
        std::shared_future<void> gate;
        {
            std::lock_guard lock(mutex);
            gate = gates.at(static_cast<std::size_t>(calls.load()));
        }
        // Counted only after the gate has been picked, so once the test sees the new count, that
        // call already holds the right gate.
        ++calls;
        gate.wait();  // deliberately deaf to the stop token
        return std::optional<DeepFollowUpReply>(answer());
    };

    // Asked directly and not through ask(), which would wait for an end that cannot come while the
    // gate is closed.
    state->followUp().askDeepQuestion("First?", {});
    ASSERT_TRUE(processEventsUntil([&] { return calls.load() == 1; }));
    state->followUp().cancelDeepQuestion();
    // The provider is still blocked at this point, so cancelling must end the question at once
    // without waiting for the worker.
    EXPECT_FALSE(state->followUp().deepFollowUpPending());
    EXPECT_TRUE(state->followUp().deepConversation().back().failed);
    EXPECT_FALSE(state->navigation().diskWorkInProgress());

    // The cancelled request returns; its result waits in the event queue
    // while a second question starts, and is handled only then.
    first.set_value();
    ASSERT_TRUE(state->waitForAIWork(std::chrono::seconds(20)));
    state->followUp().askDeepQuestion("Second?", {});
    ASSERT_TRUE(state->followUp().deepFollowUpPending());
    // Delivers the cancelled question's late result. The second gate is still closed, so a cleared
    // flag here could only come from that stale result, and the first turn must not gain a reply
    // from it either.
    QCoreApplication::processEvents();
    EXPECT_TRUE(state->followUp().deepFollowUpPending());
    EXPECT_FALSE(state->followUp().deepConversation().front().reply.has_value());

    ASSERT_TRUE(processEventsUntil([&] { return calls.load() == 2; }));
    second.set_value();
    ASSERT_TRUE(settle(*state, [&] { return !state->followUp().deepFollowUpPending(); }));
    EXPECT_TRUE(state->followUp().deepConversation().back().reply.has_value());
}

TEST_F(FollowUpFlowTest, CancelStopsARealRequest) {
    auto a = folder("a", 10);
    auto state = reportedState({a});
    server.reply(kFollowUpPath, LoopbackHttpServer::Reply::hanging());
    state->followUp().askDeepQuestion("Is this safe?", {});
    // Waiting until the question has reached the server makes sure that the cancel hits a request
    // in flight and not one that has yet to be sent.
    ASSERT_TRUE(server.waitForRequests(2));  // the report, then the question
    state->followUp().cancelDeepQuestion();
    EXPECT_FALSE(state->followUp().deepFollowUpPending());
    // The server never answers, so the worker has to be released by the cancel for this wait to
    // end promptly. The events are then processed to show that the late completion changes
    // nothing.
    ASSERT_TRUE(state->waitForAIWork(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->followUp().deepFollowUpPending());
    EXPECT_TRUE(state->followUp().deepConversation().back().failed);
    EXPECT_TRUE(state->followUp().canAskDeepQuestion());
}

}  // namespace FollowUpFlowTest
}  // namespace tessary
