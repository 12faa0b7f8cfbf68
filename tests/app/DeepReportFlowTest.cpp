/*
 * Drives deep scans against a loopback HTTP server and checks what replies, retries, a restart and
 * a language change leave behind in the session state. Scan items come from injected scanner
 * callbacks or go straight in through applyScanned; the report request then follows the scan by
 * itself, so a test sets the server's reply before it starts one. Results arrive through the Qt
 * event loop, so the tests pump events before they assert. The report, review, follow-up and scan
 * parts of one session are checked together, because a verdict changes the selection, the locks
 * and the stored session as well.
 */
#include <future>

#include "ReportTestFixture.h"
#include "app/AppSettings.h"
#include "core/i18n/Localization.h"

namespace tessary {
namespace DeepReportFlowTest {

using test::LoopbackHttpServer;
using test::processEventsUntil;

class DeepReportFlowTest : public test::ReportTest {};

// Acceptance is all or nothing: one bad verdict, a missing summary or the fallback flag discards
// the whole report, including the verdicts that were valid.
TEST_F(DeepReportFlowTest, ReplyTable) {
    struct Case {
        const char* name;
        // Builds the reply body for the three folders (cleanable, confirm, kept).
        std::function<LoopbackHttpServer::Reply(const ScanItem&, const ScanItem&, const ScanItem&)> reply;
        // An empty value sends the row through the acceptance checks at the end of the loop; a
        // value is compared with the recorded failure reason.
        std::optional<AIDiagnostics::Reason> failure;  // absent: accepted
    };
    using Items = const ScanItem&;
    // Answers with status 200, so rows built with it fail on their content and not on the
    // transport. The defaults describe a complete report; a row changes just the flag it tests.
    const auto body = [](std::vector<InsightsService::ItemVerdict> v, bool summary = true, bool fallback = false) {
        return LoopbackHttpServer::Reply::with(200, deepReply(std::move(v), summary, fallback));
    };
    const std::vector<Case> cases = {
        {"valid, in another order, identity with surrounding spaces",
         [&](Items a, Items b, Items c) {
             // The verdicts come as c, a, b while the scan lists a, b, c, so they have to be
             // matched by id and not by position.
             return body(
                 {verdict(c, "not_recommended"), verdict(a, "cleanable", "  Build output  "), verdict(b, "confirm")});
         },
         std::nullopt},
        {"fallback",
         [&](Items a, Items b, Items c) {
             // The verdicts and the summary are complete here, so the fallback flag alone must
             // cause the refusal.
             return body({verdict(a, "cleanable"), verdict(b, "confirm"), verdict(c, "not_recommended")}, true, true);
         },
         AIDiagnostics::Reason::incompleteReport},
        {"no summary",
         [&](Items a, Items b, Items c) {
             return body({verdict(a, "cleanable"), verdict(b, "confirm"), verdict(c, "not_recommended")}, false);
         },
         AIDiagnostics::Reason::incompleteReport},
        {"duplicate id",
         [&](Items a, Items b, Items) {
             // The third folder gets no verdict and b gets two. The list still has three entries,
             // so comparing its length with the number of folders would not notice.
             return body({verdict(a, "cleanable"), verdict(b, "confirm"), verdict(b, "confirm")});
         },
         AIDiagnostics::Reason::invalidVerdicts},
        {"wrong-case verdict",
         [&](Items a, Items b, Items c) {
             // Differs from an accepted reply in one capital letter, which pins the verdict names
             // as case-sensitive.
             return body({verdict(a, "Cleanable"), verdict(b, "confirm"), verdict(c, "not_recommended")});
         },
         AIDiagnostics::Reason::invalidVerdicts},
        {"id not a UUID",
         [&](Items a, Items b, Items c) {
             auto bad = verdict(c, "confirm");
             // Replaced after verdict() has built the entry, so that the id is its single defect.
             bad.id = "folder-3";
             return body({verdict(a, "cleanable"), verdict(b, "confirm"), bad});
         },
         AIDiagnostics::Reason::invalidVerdicts},
        {"blank identity",
         [&](Items a, Items b, Items c) {
             // The identity is not an empty string but holds only whitespace, so a plain check for
             // emptiness would let it pass.
             return body({verdict(a, "cleanable", " \n\t"), verdict(b, "confirm"), verdict(c, "not_recommended")});
         },
         AIDiagnostics::Reason::invalidVerdicts},
        {"server error", [&](Items, Items, Items) { return LoopbackHttpServer::Reply::with(500, "{}"); },
         AIDiagnostics::Reason::http},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = makeState();
        // The row's index, taken from its address in the vector, keeps the folder names of
        // different rows apart: the first row uses a-0, b-0 and c-0. The loop variable must stay a
        // reference, as the address of a copy would make the subtraction meaningless.
        const auto a = folder(std::string("a-") + std::to_string(&c - cases.data()), 1000);
        const auto b = folder(std::string("b-") + std::to_string(&c - cases.data()), 200);
        const auto k = folder(std::string("c-") + std::to_string(&c - cases.data()), 30);
        server.reply(kDeepPath, c.reply(a, b, k));
        deepScan(*state, {a, b, k});

        // Holds for accepted and refused replies alike: no item may stay pending, and a session
        // must have been stored.
        EXPECT_TRUE(state->report().aiPendingItemIDs().empty());
        const auto saved = state->context().deepSessionStore().load();
        ASSERT_TRUE(saved.has_value());
        if (c.failure) {
            EXPECT_TRUE(state->report().deepAnalysisFailed());
            ASSERT_TRUE(state->report().deepAnalysisFailure().has_value());
            EXPECT_EQ(state->report().deepAnalysisFailure()->reason, *c.failure);
            EXPECT_FALSE(state->report().deepSummary().has_value());
            EXPECT_TRUE(state->report().deepVerdicts().empty());
            EXPECT_FALSE(state->followUp().canAskDeepQuestion());
            // The stored session must carry the same failure as the live state, not just the fact
            // that there was one.
            EXPECT_EQ(saved->failure, state->report().deepAnalysisFailure());
            // Even the folder that the reply called cleanable stays deselected, since no part of a
            // refused report may reach the selection.
            for (const auto* i : {&a, &b, &k}) EXPECT_FALSE(state->review().isItemSelected(*i));
            continue;
        }
        EXPECT_FALSE(state->report().deepAnalysisFailed());
        EXPECT_EQ(state->report().deepSummary(), summary());
        ASSERT_EQ(state->report().deepVerdicts().size(), 3u);
        // The identity keeps its surrounding spaces. Blank text is refused, but accepted text is
        // stored as it came.
        EXPECT_EQ(state->report().deepVerdicts().at(a.id).identity, "  Build output  ");
        EXPECT_EQ(state->report().deepVerdicts().at(k.id).kind, DeepVerdictKind::notRecommended);
        // The verdict decides the selection: cleanable switches a folder on, confirm leaves it off
        // for the user to decide, and not_recommended leaves it off and locks it.
        EXPECT_TRUE(state->review().isItemSelected(a));
        EXPECT_FALSE(state->review().isItemSelected(b));
        EXPECT_FALSE(state->review().isItemSelected(k));
        EXPECT_TRUE(state->review().isItemLocked(k));
        // Only the selected folder counts; the sizes of b and k stay out of the figure.
        EXPECT_EQ(state->scan().lastCleanableBytes(), a.size);
        EXPECT_EQ(state->scan().lastCleanableBytes(), state->review().deepSelectedSize());
        EXPECT_GT(state->scan().lastDiskResultTimestamp(), 0);
        EXPECT_TRUE(state->followUp().canAskDeepQuestion());
        EXPECT_EQ(saved->summary, summary());
        EXPECT_TRUE(saved->generatedAt.has_value());
        EXPECT_EQ(saved->verdicts, state->report().deepVerdicts());
    }
    // Every request carried the report's id.
    for (const auto& r : server.requests()) EXPECT_TRUE(r.header("x-deep-session").has_value());
}

// Holds a request back, lets another result take its place, and then releases it. The reply itself
// is valid, so the only reason to drop it is that it belongs to an earlier generation.
TEST_F(DeepReportFlowTest, ReplyAfterTheGenerationMovedChangesNothing) {
    auto state = makeState();
    const auto a = folder("a", 100);
    serveReport({verdict(a, "cleanable")});
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::atomic<bool> asked{false};
    // Copied before the member is replaced. The wrapper captures this copy by value, so it calls
    // the original provider and not itself.
    const auto real = state->report().engines.deepInsightsProvider;
    state->report().engines.deepInsightsProvider = [&, real](const std::vector<ScanItem>& items,
                                                             const std::string& lang,
                                                             const InsightsService::RequestContext& context) {
        asked = true;
        // Blocks the thread that runs the provider. This has to be another thread than the test's,
        // which goes on to process events and opens the gate later.
        opened.wait();
        return real(items, lang, context);
    };
    state->scan().engines.deepScanner = [a](const DiskScanState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::deepAnalysis, {a}}};
    };
    state->scan().startScan("test");
    ASSERT_TRUE(processEventsUntil([&] { return asked.load(); }));
    ASSERT_TRUE(state->report().deepAnalysisPending());

    // A restored result overtakes the request.
    state->scan().applyScanned({{GroupKind::deepAnalysis, {a}}});
    // Taken after the new result is applied, so that the later comparison shows just what the late
    // reply did.
    const auto excluded = state->review().excludedItemIDs();
    gate.set_value();
    // Both steps are needed before the checks: the wait lets the request finish, and processing
    // events gives its queued result the chance to be applied. Without them the checks could pass
    // because nothing had arrived yet.
    ASSERT_TRUE(state->waitForAIWork(std::chrono::seconds(20)));
    QCoreApplication::processEvents();

    // The held request did reach the server, and applying the second result sent none of its own.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(state->report().deepSummary().has_value());
    EXPECT_TRUE(state->report().deepVerdicts().empty());
    EXPECT_FALSE(state->report().deepAnalysisFailed());
    EXPECT_EQ(state->review().excludedItemIDs(), excluded);
    // The pending flag is not the stale reply's to clear.
    EXPECT_TRUE(state->report().deepAnalysisPending());
}

TEST_F(DeepReportFlowTest, RetryAfterAFailureAndResumeOfTheSavedReport) {
    // Declared outside the block because the restored session is compared with the same folders
    // after the first one is gone.
    const auto a = folder("a", 100);
    const auto b = folder("b", 50);
    {
        auto state = makeState();
        // Answers the first request with a verdict for a alone. Two folders were sent, so the
        // missing one makes the reply invalid; the retry then gets the complete report set up
        // below.
        server.replyOnce(kDeepPath, LoopbackHttpServer::Reply::with(200, deepReply({verdict(a, "cleanable")})));
        serveReport({verdict(a, "cleanable"), verdict(b, "not_recommended")});
        deepScan(*state, {a, b});
        ASSERT_TRUE(state->report().deepAnalysisFailed());
        EXPECT_EQ(state->report().deepAnalysisFailure()->reason, AIDiagnostics::Reason::invalidVerdicts);

        // The retry clears the failure and raises the pending flag at once, before the event loop
        // runs.
        state->report().retryDeepAnalysis();
        EXPECT_TRUE(state->report().deepAnalysisPending());
        EXPECT_FALSE(state->report().deepAnalysisFailed());
        state->report().retryDeepAnalysis();  // refused while the first retry runs
        ASSERT_TRUE(test::ReportTest::settle(*state, [&] { return !state->report().deepAnalysisPending(); }));
        // One request for the failed scan and one for the retry; the refused second retry added
        // none.
        EXPECT_EQ(server.requests().size(), 2u);
        EXPECT_TRUE(state->report().deepSummary().has_value());
        EXPECT_TRUE(state->review().isItemSelected(a));

        // A question still waiting for its answer when the state goes: it
        // was saved before it was sent, without a reply.
        server.reply(kFollowUpPath, LoopbackHttpServer::Reply::hanging());
        state->followUp().askDeepQuestion("Is a safe?", {a.id});
        // Waits until the question has reached the server, so the session is destroyed with it
        // truly in flight.
        ASSERT_TRUE(processEventsUntil([&] { return server.requests().size() == 3; }));
    }

    auto restored = makeState();
    restored->report().resumeSavedDeepReport();
    EXPECT_TRUE(restored->report().restoredDeepReport());
    EXPECT_EQ(restored->navigation().flow(), ScanFlow::diagnosis());
    EXPECT_EQ(restored->navigation().nav(), NavSection::smartScan);
    EXPECT_EQ(restored->report().deepSummary(), summary());
    ASSERT_EQ(restored->review().deepItems().size(), 2u);
    EXPECT_EQ(restored->review().deepItems()[0].id, a.id);
    EXPECT_TRUE(restored->review().isItemSelected(a));
    EXPECT_TRUE(restored->review().isItemLocked(b));
    ASSERT_EQ(restored->followUp().deepConversation().size(), 1u);
    const auto& turn = restored->followUp().deepConversation().back();
    // A question cut off by the end of the session comes back as failed, not as pending, and keeps
    // its request context.
    EXPECT_TRUE(turn.failed);
    EXPECT_FALSE(turn.reply.has_value());
    EXPECT_TRUE(turn.requestContext.has_value());
    ASSERT_FALSE(turn.inspectedItems.empty());
    EXPECT_EQ(turn.inspectedItems[0].id, a.id);  // matched again by location
    EXPECT_TRUE(restored->followUp().canAskDeepQuestion());
    EXPECT_EQ(server.requests().size(), 3u);  // restoring sends nothing
}

// With no folders there is nothing to ask, which counts neither as pending nor as a failure.
TEST_F(DeepReportFlowTest, ADeepScanWithoutFoldersSendsNothing) {
    auto state = makeState();
    deepScan(*state, {});
    EXPECT_FALSE(state->report().deepAnalysisPending());
    EXPECT_FALSE(state->report().deepAnalysisFailed());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DeepReportFlowTest, LanguageChangeRerendersItemTextsInGerman) {
    auto state = makeState();
    ScanItem xcode;
    xcode.url = FileUrl::directory(env.home / "x");
    xcode.name = L("item.name.xcodeCache");
    xcode.detail = L("item.detail.chatUnaffected");
    ScanItem safari;
    safari.url = FileUrl::directory(env.home / "s");
    // Contains an argument inside the translated text; the new language must wrap the same
    // "Safari".
    safari.name = L("item.name.cacheSuffix", std::string("Safari"));
    // Matches no translated text, so it has to come through the change untouched.
    safari.detail = "Kept as it is";
    state->scan().applyScanned({{GroupKind::systemCache, {xcode, safari}}});
    const auto generation = state->report().aiExplanationGeneration();

    // Set before the expectations because L() answers in the current language, while translate()
    // is told which one to use.
    LocalizationManager::setCurrentCode("de");
    state->relocalizeScanContent("en", "de");
    const auto& items = state->review().groups().at(0).items;
    EXPECT_EQ(items[0].name, LocalizationManager::translate("item.name.xcodeCache", "de"));
    EXPECT_EQ(items[0].detail, LocalizationManager::translate("item.detail.chatUnaffected", "de"));
    EXPECT_EQ(items[1].name, L("item.name.cacheSuffix", std::string("Safari")));
    // Makes sure the German text differs from the first one; otherwise the check above would also
    // pass if nothing had been translated.
    EXPECT_NE(items[1].name, safari.name);
    EXPECT_EQ(items[1].detail, "Kept as it is");
    EXPECT_GT(state->report().aiExplanationGeneration(), generation);

    // Switching to the language already shown changes nothing.
    const auto before = state->review().groups();
    state->relocalizeScanContent("de", "de");
    EXPECT_EQ(state->review().groups(), before);
}

TEST_F(DeepReportFlowTest, ExplanationsNoteUnknownFoldersAndLockAdvisedAgainst) {
    auto state = makeState();
    const auto keep = folder("keep", 10);
    const auto drop = folder("drop", 10);
    const auto blank = folder("blank", 10);
    InsightsService::Response reply;
    reply.explanations = {verdict(keep, "not_recommended", "Photos library"), verdict(drop, "cleanable", "Cache"),
                          verdict(blank, "not_recommended", "")};
    // Removes the cost from the entry for `drop`, so its note is the identity alone, without the
    // separator.
    reply.explanations[1].cost.reset();
    server.reply("/api/v1/explain-items", LoopbackHttpServer::Reply::with(200, Json::dump(Json::write(reply))));
    state->scan().applyScanned({{GroupKind::unknownLarge, {keep, drop, blank}}});
    state->relocalizeScanContent("en", "fr");  // asks for the notes again, in French
    LocalizationManager::setCurrentCode("fr");
    // An empty pending set could also be seen before any request is made, so the condition asks
    // for notes as well.
    ASSERT_TRUE(settle(
        *state, [&] { return state->report().aiPendingItemIDs().empty() && !state->report().aiItemNotes().empty(); }));

    EXPECT_EQ(state->report().aiNote(keep), "Photos library \u00B7 Rebuilt on demand");
    EXPECT_EQ(state->report().aiNote(drop), "Cache");
    EXPECT_FALSE(state->report().aiNote(blank).has_value());
    EXPECT_TRUE(state->review().isItemLocked(keep));
    // An explanation with a blank identity is ignored as a whole: it gives no note, and its
    // not_recommended verdict does not lock the folder. The other entries of the reply still
    // count, unlike in a deep report.
    EXPECT_FALSE(state->review().isItemLocked(blank));
    EXPECT_FALSE(state->report().isAIPending(drop));
    EXPECT_EQ(state->report().aiPendingCount(state->review().groups().at(0)), 0);
}

}  // namespace DeepReportFlowTest
}  // namespace tessary
