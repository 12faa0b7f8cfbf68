/*
 * Carries a user's question about the deep report from the text box to a stored reply. A question
 * with focus folders first has them inspected one after another on the AI pool, each result merged
 * into the discovered folders; then sendQuestion builds the request context, saves the report and
 * submits it, and finishFollowUp checks the reply before anything of it is kept. Two counters
 * guard the continuations: the conversation generation, raised by a reset, and the request number,
 * raised by each start and end of a request. Work that comes back under an old value of either is
 * dropped. The discovered folders, their parents, identities, measured sizes and verdicts are
 * shared by all these steps and are copied to and from the saved session by writeInto and
 * restoreFrom.
 */
#include "app/insights/FollowUpState.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <set>

#include "app/AppContext.h"
#include "app/QueuedContinuation.h"
#include "app/StateSupport.h"
#include "app/disk/ReviewState.h"
#include "app/insights/DeepReportState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/DeepReportChecks.h"
#include "core/insights/DeepSession.h"
#include "core/scan/DeepInspection.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

// One question on its way through the inspections to the service. Held by
// the continuations; the state re-checks the generation and the request
// number before it uses anything of it.
struct FollowUpState::QuestionRun {
    // The conversation generation at the time of asking. A reset raises the state's own counter,
    // so an inspection that ends later no longer matches and is not merged.
    std::int64_t generation = 0;
    // The request number during the inspections only. submitDeepQuestion takes a fresh number for
    // the service call, so this one is out of date from then on.
    std::int64_t request = 0;
    std::string language;
    Uuid turnID;
    std::string question;
    std::vector<Uuid> focusIDs;
    // A copy taken when the question is asked, so that the request describes the report the user
    // was looking at even when inspections run in between.
    InsightsService::DeepSummary summary;
    std::vector<ScanItem> targets;
    // Passed as the limit to each inspection. It is worked out once from the number of targets and
    // is not reduced as they are done.
    int budget = 0;
    // Index of the next target. It is advanced before the inspection starts, so with two targets
    // it goes 0, 1, 2, and the third call of inspectNextTarget finds none left and sends the
    // question.
    std::size_t next = 0;
    // Turns false with the first incomplete inspection and stays so. The turn and the request both
    // report it.
    bool allComplete = true;
    std::stop_token stop;
};

namespace {

// The one path form used for identity look-ups and for isBelow. Both sides of such a comparison
// have to come from here, or equal folders could look different.
std::string folderPath(const FileUrl& url) { return StateSupport::trimmedPath(url); }

std::string modeOf(const std::vector<Uuid>& focusIDs) { return focusIDs.empty() ? "report" : "folder"; }

// Fields the service left out become empty strings. The kind comes in already parsed, because
// callers must first reject a verdict text that names no known kind.
DeepAnalysisVerdict verdictOf(const InsightsService::ItemVerdict& finding, DeepVerdictKind kind) {
    DeepAnalysisVerdict verdict;
    verdict.identity = finding.identity;
    verdict.regenerable = finding.regenerable.value_or(std::string());
    verdict.cost = finding.cost.value_or(std::string());
    verdict.question = finding.question.value_or(std::string());
    verdict.kind = kind;
    return verdict;
}

}  // namespace

// The functions run on the AI pool, so they capture the shared settings and a copy of the
// environment and not the context itself.
FollowUpState::Engines FollowUpState::defaultEngines(const AppContext& context) {
    const auto settings = context.sharedSettings();
    const Environment environment = context.environment();
    Engines e;
    e.deepFollowUpProvider = [settings, environment](const InsightsService::FollowUpContext& body,
                                                     const InsightsService::RequestContext& request) {
        // Looked up for each question and not once at construction, so a changed address counts
        // from the next question on. Without a connection the result is empty, which
        // finishFollowUp treats like a request that got no reply.
        const auto c = InsightsService::configuredConnection(*settings, environment);
        return c ? InsightsService::followUp(body, *c, request) : std::nullopt;
    };
    e.deepDirectoryInspector = [home = environment.home](const ScanItem& item, int limit, std::stop_token stop) {
        ScanEngine::InspectionLimits limits;
        limits.limit = limit;
        return ScanEngine::inspectDeepDirectory(item, home, limits, std::move(stop));
    };
    e.inspectionIdentity = [](const std::string& path) { return ScanEngine::inspectionIdentity(path); };
    return e;
}

FollowUpState::FollowUpState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent)
    : QObject(parent), engines(std::move(engines)), context_(context), peers_(peers) {}

// Only asks the running work to stop and does not wait for it. The worker functions hold copies of
// the engine, the input and the stop token, and touch no member of this object.
FollowUpState::~FollowUpState() { followUpStop_.request_stop(); }

// Answers true only on proof: an identity was recorded, it can be read again now, and both are
// equal. A folder without a record, or one that can no longer be read, counts as changed.
bool FollowUpState::identityUnchanged(const ScanItem& item) const {
    const auto recorded = deepItemIdentities_.find(item.id);
    if (recorded == deepItemIdentities_.end() || !engines.inspectionIdentity) return false;
    const auto current = engines.inspectionIdentity(folderPath(item.url));
    return current && *current == recorded->second;
}

// The common gate for asking, retrying and performing an action. One question runs at a time, and
// a report whose analysis is pending, failed or without a summary takes none.
bool FollowUpState::canAskDeepQuestion() const {
    const auto& nav = *peers_.navigation;
    const auto& report = *peers_.report;
    return nav.cleanMode() == CleanMode::deep && nav.flow().kind() == ScanFlow::Case::diagnosis &&
           report.deepSummary().has_value() && !report.deepAnalysisPending() && !report.deepAnalysisFailed() &&
           !deepFollowUpPending_;
}

// The sub-folders the user unticked in one proposed action. An empty set removes the key, so an
// action without exclusions leaves no entry behind.
void FollowUpState::setDeepActionExcludedIDs(const std::string& actionKey, std::set<Uuid> ids) {
    if (ids.empty()) {
        deepActionExcludedIDs_.erase(actionKey);
    } else {
        deepActionExcludedIDs_[actionKey] = std::move(ids);
    }
    emit conversationChanged();
}

void FollowUpState::setDeepQuestionFocusIDs(std::vector<Uuid> ids) {
    deepQuestionFocusIDs_ = std::move(ids);
    emit conversationChanged();
}

void FollowUpState::setDeepActionError(bool error) {
    if (deepActionError_ == error) return;
    deepActionError_ = error;
    emit deepActionErrorChanged();
}

// Changes the set only; unlike the setters above it emits no signal and saves nothing.
void FollowUpState::setDiscoveredConfirmed(const Uuid& id, bool confirmed) {
    if (confirmed) {
        deepConfirmedDiscoveredIDs_.insert(id);
    } else {
        deepConfirmedDiscoveredIDs_.erase(id);
    }
}

// Raises the generation before anything is cleared, so an inspection or reply still on its way is
// recognised as stale when it arrives. The request number stays as it is, which is why the
// continuations must compare both.
void FollowUpState::resetDeepConversation() {
    ++deepConversationGeneration_;
    refusedTurns_.clear();
    peers_.navigation->setDeepShowingAnalysis(false);
    deepInspectionPending_ = false;
    deepDiscoveredItems_.clear();
    deepDiscoveredIndex_.clear();
    deepDiscoveredVerdicts_.clear();
    deepConfirmedDiscoveredIDs_.clear();
    deepItemParents_.clear();
    deepItemIdentities_.clear();
    deepMeasuredBytes_.clear();
    deepIncompleteRoots_.clear();
    deepFollowUpPending_ = false;
    setDeepActionError(false);
    deepConversation_.clear();
    deepActionExcludedIDs_.clear();
    deepQuestionFocusIDs_.clear();
    // The stopped source is left in place. Each new question or submit replaces it, since a stop
    // source cannot be made usable again once stopped.
    followUpStop_.request_stop();
    emit conversationChanged();
    emit discoveredChanged();
}

void FollowUpState::resetDeepConversationKeeping(const std::vector<ScanItem>& identitiesOf) {
    // Copied out first because the reset empties the identity map. Items without a recorded
    // identity are passed over, and all other entries are lost with the reset.
    std::map<Uuid, std::string> kept;
    for (const auto& item : identitiesOf) {
        if (auto it = deepItemIdentities_.find(item.id); it != deepItemIdentities_.end()) kept.insert(*it);
    }
    resetDeepConversation();
    deepItemIdentities_ = std::move(kept);
}

void FollowUpState::recordIdentities(const std::vector<ScanItem>& items) {
    for (const auto& item : items) {
        auto identity = engines.inspectionIdentity ? engines.inspectionIdentity(folderPath(item.url)) : std::nullopt;
        if (identity) {
            deepItemIdentities_[item.id] = *identity;
        } else {
            // An older identity must not outlive a failed reading. With the entry gone,
            // identityUnchanged answers false for this item until a new one is recorded.
            deepItemIdentities_.erase(item.id);
        }
    }
}

// Replaces the conversation and all inspection data with what the saved record holds. The signals
// come last, when both the folders and the turns are in place.
void FollowUpState::restoreFrom(const DeepSession& record) {
    deepDiscoveredItems_.clear();
    deepDiscoveredIndex_.clear();
    for (const auto& entry : record.discovered) {
        deepDiscoveredItems_.push_back(entry.restored());
        deepDiscoveredIndex_.insert(entry.id);
    }
    deepDiscoveredVerdicts_ = record.discoveredVerdicts;
    deepConfirmedDiscoveredIDs_.clear();
    // The record may lack this set altogether. That reads as nothing confirmed, so the user has to
    // confirm discovered folders again.
    if (record.confirmedDiscoveredIDs) {
        deepConfirmedDiscoveredIDs_.insert(record.confirmedDiscoveredIDs->begin(),
                                           record.confirmedDiscoveredIDs->end());
    }
    deepItemParents_ = record.parents;
    deepItemIdentities_ = record.identities;
    deepMeasuredBytes_ = record.measured;
    deepIncompleteRoots_ = std::unordered_set<Uuid>(record.incomplete.begin(), record.incomplete.end());

    const auto known = peers_.review->deepKnownItems();
    deepConversation_.clear();
    for (auto turn : record.conversation) {
        // A turn saved without a reply was still waiting or had failed. Its request does not live
        // on in a restored report, so it is marked failed, which is what retryDeepQuestion
        // requires.
        if (!turn.reply) turn.failed = true;
        for (auto& inspected : turn.inspectedItems) {
            // Matched by address and not by id, so the turn shows the same item object as the rest
            // of the report. An inspected folder that is no longer known keeps its saved copy.
            const auto match = std::ranges::find_if(known, [&](const ScanItem& k) { return k.url == inspected.url; });
            if (match != known.end()) inspected = *match;
        }
        deepConversation_.push_back(std::move(turn));
    }
    emit discoveredChanged();
    emit conversationChanged();
}

// The counterpart of restoreFrom: a member added to one has to be added to the other. Pending
// flags, the excluded ids of actions and the current question focus are not part of the record.
void FollowUpState::writeInto(DeepSession& record) const {
    record.conversation = deepConversation_;
    record.discovered.clear();
    for (const auto& item : deepDiscoveredItems_) record.discovered.emplace_back(item);
    record.discoveredVerdicts = deepDiscoveredVerdicts_;
    record.confirmedDiscoveredIDs =
        std::set<Uuid>(deepConfirmedDiscoveredIDs_.begin(), deepConfirmedDiscoveredIDs_.end());
    record.parents = deepItemParents_;
    record.identities = deepItemIdentities_;
    record.measured = deepMeasuredBytes_;
    record.incomplete = std::set<Uuid>(deepIncompleteRoots_.begin(), deepIncompleteRoots_.end());
}

// The pointer goes into the conversation vector and is lost when a turn is added or removed.
// Callers therefore keep the turn's id and look it up again after steps that may change the
// conversation.
DeepConversationTurn* FollowUpState::findTurn(const Uuid& id) {
    const auto it = std::ranges::find_if(deepConversation_, [&](const DeepConversationTurn& t) { return t.id == id; });
    return it == deepConversation_.end() ? nullptr : &*it;
}

// Checks everything before it changes anything, so a refused question leaves the conversation
// untouched. Refusal is silent: blank or overlong text, too many focus folders, a repeated id or
// an id that is not known.
void FollowUpState::askDeepQuestion(const std::string& question, const std::vector<Uuid>& focusIDs) {
    const std::string text = DeepReportChecks::trimmed(question);
    if (!canAskDeepQuestion()) return;
    if (text.empty() || DeepReportChecks::characterCount(text) > DeepReportChecks::maxQuestionCharacters) return;
    if (focusIDs.size() > DeepReportChecks::maxFocusItems) return;
    const auto known = peers_.review->deepKnownItems();
    std::set<Uuid> seen;
    for (const auto& id : focusIDs) {
        // The insert fails for an id seen before, so a focus of A, B, A is refused as a whole and
        // not reduced to A, B.
        if (!seen.insert(id).second) return;
        if (std::ranges::none_of(known, [&](const ScanItem& k) { return k.id == id; })) return;
    }
    if (!peers_.report->deepSummary()) return;

    auto run = std::make_shared<QuestionRun>();
    run->generation = deepConversationGeneration_;
    run->language = LocalizationManager::currentCode();
    run->question = text;
    run->focusIDs = focusIDs;
    run->summary = *peers_.report->deepSummary();

    DeepConversationTurn turn;
    turn.id = Uuid::random();
    turn.question = text;
    turn.focusIDs = focusIDs;
    turn.inspectionComplete = true;
    run->turnID = turn.id;

    AnalyticsTracker::shared().track(AnalyticsEvent::aiFollowUpRequested,
                                     {{"source", std::string("new")},
                                      {"mode", modeOf(focusIDs)},
                                      {"focus_count", static_cast<std::int64_t>(focusIDs.size())}});
    deepConversation_.push_back(std::move(turn));
    deepQuestionFocusIDs_ = focusIDs;
    peers_.navigation->setDeepShowingAnalysis(true);
    deepFollowUpPending_ = true;
    setDeepActionError(false);
    // The pending flag now belongs to this question.
    run->request = ++deepFollowUpRequest_;
    deepFollowUpTurn_ = run->turnID;
    // Stops whatever an older request still has running, then takes a new source. A token from the
    // old one would be stopped from the start.
    followUpStop_.request_stop();
    followUpStop_ = std::stop_source();
    run->stop = followUpStop_.get_token();
    emit conversationChanged();

    // A question about the whole report needs no inspection and goes straight to the request.
    if (focusIDs.empty()) {
        sendQuestion(run);
        return;
    }
    deepInspectionPending_ = true;
    emit conversationChanged();
    // The targets are fixed now, in known-items order: a sub-folder that its
    // parent's inspection replaces is still inspected under its old id.
    for (const auto& item : known) {
        if (std::ranges::find(focusIDs, item.id) != focusIDs.end()) run->targets.push_back(item);
    }
    run->budget = DeepReportChecks::inspectionBudget(run->targets.size());
    inspectNextTarget(run);
}

// One step of a loop that runs through the event queue: take a target, inspect it on the pool,
// merge on return, call itself again. When the targets are used up it sends the question.
void FollowUpState::inspectNextTarget(std::shared_ptr<QuestionRun> run) {
    if (run->next >= run->targets.size()) {
        deepInspectionPending_ = false;
        emit conversationChanged();
        sendQuestion(std::move(run));
        return;
    }
    const ScanItem target = run->targets[run->next++];
    // One at a time: the next folder is inspected only after this result has
    // been merged.
    runQueued(
        &context_.aiPool(), this,
        [inspector = engines.deepDirectoryInspector, target, budget = run->budget, stop = run->stop] {
            return inspector ? inspector(target, budget, stop) : ScanEngine::DeepDirectoryInspection{};
        },
        [this, run, target](ScanEngine::DeepDirectoryInspection result) {
            // Must come before the merge. A cancel or a newer question raises the request number
            // and a reset raises the generation; in either case the result belongs to no current
            // question and would add folders to the wrong state.
            if (run->generation != deepConversationGeneration_ || run->request != deepFollowUpRequest_) return;
            mergeInspection(target, std::move(result), *run);
            inspectNextTarget(run);
        },
        // A folder that could not be looked into adds nothing; the others still do.
        [](const std::string&) { return ScanEngine::DeepDirectoryInspection{}; });
}

// Replaces everything known below the target with the new result. Old entries are collected first,
// confirmations are compared while the old identities still exist, and only then are the old ones
// removed and the new ones added.
void FollowUpState::mergeInspection(const ScanItem& target, ScanEngine::DeepDirectoryInspection result,
                                    QuestionRun& run) {
    if (!result.complete) {
        run.allComplete = false;
        deepIncompleteRoots_.insert(target.id);
    } else {
        deepIncompleteRoots_.erase(target.id);
    }
    const std::string root = folderPath(target.url);
    std::vector<ScanItem> stale;
    std::set<Uuid> staleIDs;
    for (const auto& item : deepDiscoveredItems_) {
        if (DeepReportChecks::isBelow(folderPath(item.url), root)) {
            stale.push_back(item);
            staleIDs.insert(item.id);
        }
    }

    // A confirmation survives only for the verifiably same sub-folder.
    std::vector<Uuid> carried;
    // An incomplete inspection carries no confirmation over, so everything confirmed below the
    // target has to be confirmed again.
    if (result.complete) {
        for (const auto& fresh : result.items) {
            const auto freshIdentity = result.identities.find(fresh.id);
            if (freshIdentity == result.identities.end()) continue;
            const bool same = std::ranges::any_of(stale, [&](const ScanItem& old) {
                if (!deepConfirmedDiscoveredIDs_.contains(old.id)) return false;
                // Address, size and file count must all match as well as the identity. A folder
                // confirmed at 500 bytes and now found with 501 loses its confirmation, because
                // the user agreed to other contents.
                if (old.url != fresh.url || old.size != fresh.size || old.fileCount != fresh.fileCount) return false;
                const auto oldIdentity = deepItemIdentities_.find(old.id);
                return oldIdentity != deepItemIdentities_.end() && oldIdentity->second == freshIdentity->second;
            });
            if (same) carried.push_back(fresh.id);
        }
    }
    // Old ids go out before the carried ones go in, so an id that appears in both lists ends up
    // confirmed.
    for (const auto& id : staleIDs) deepConfirmedDiscoveredIDs_.erase(id);
    deepConfirmedDiscoveredIDs_.insert(carried.begin(), carried.end());
    peers_.review->includeItems(std::vector<Uuid>(staleIDs.begin(), staleIDs.end()));

    std::erase_if(deepDiscoveredItems_, [&](const ScanItem& item) { return staleIDs.contains(item.id); });
    // Every map keyed by an old id is cleaned here. A left-over parent entry, for example, would
    // still take part in the focus checks, and a left-over verdict would be saved with the report.
    for (const auto& id : staleIDs) {
        deepDiscoveredIndex_.erase(id);
        deepDiscoveredVerdicts_.erase(id);
        deepItemParents_.erase(id);
        deepItemIdentities_.erase(id);
        deepMeasuredBytes_.erase(id);
        deepIncompleteRoots_.erase(id);
    }
    for (auto& item : result.items) {
        deepDiscoveredIndex_.insert(item.id);
        deepDiscoveredItems_.push_back(std::move(item));
    }
    for (const auto& [child, parent] : result.parents) deepItemParents_[child] = parent;
    for (const auto& [id, identity] : result.identities) deepItemIdentities_[id] = identity;
    // Only a complete inspection gives a total for the whole folder. After an incomplete one the
    // target keeps an earlier measurement or, without any, falls back on its scanned size in
    // sendQuestion.
    if (result.complete) deepMeasuredBytes_[target.id] = result.measuredBytes;

    // The user may have moved on to the plan while the inspection ran. Its list is then rebuilt
    // from the current selection, because it may still hold folders that were just replaced.
    if (peers_.navigation->flow().kind() == ScanFlow::Case::plan)
        peers_.review->setDeepPlanItems(peers_.review->deepSelectedItems());
    emit discoveredChanged();
}

// Settles what the question covers, records that in the turn, saves the report and hands the
// request over. Every early exit goes through endFollowUpRequest, since the pending flag would
// otherwise block all later questions.
void FollowUpState::sendQuestion(std::shared_ptr<QuestionRun> run) {
    DeepConversationTurn* turn = findTurn(run->turnID);
    if (!turn) {
        endFollowUpRequest();
        return;
    }
    const bool focused = !run->focusIDs.empty();
    std::vector<ScanItem> scope;
    if (!focused) {
        // Without a focus the scope is the report's own items. With one it is each known folder
        // that insideFocus places in it by way of the parent map.
        scope = peers_.review->deepItems();
    } else {
        for (auto& item : peers_.review->deepKnownItems()) {
            if (DeepReportChecks::insideFocus(item.id, run->focusIDs, deepItemParents_))
                scope.push_back(std::move(item));
        }
    }
    std::set<Uuid> scopeIDs;
    for (const auto& item : scope) scopeIDs.insert(item.id);

    turn->inspectedItems = scope;
    // Items with a recorded parent were found by an inspection, so the focus folders from the scan
    // itself do not count here.
    turn->inspectedCount =
        std::ranges::count_if(scope, [&](const ScanItem& i) { return deepItemParents_.contains(i.id); });
    turn->inspectedTotalBytes.reset();
    if (focused) {
        std::int64_t total = 0;
        for (const auto& item : scope) {
            // Only the focus folders are added up; sub-folders in scope are already part of them.
            // With one folder measured at 900 bytes and another unmeasured with a scanned size of
            // 500, the total is 1400.
            if (std::ranges::find(run->focusIDs, item.id) == run->focusIDs.end()) continue;
            const auto measured = deepMeasuredBytes_.find(item.id);
            total += measured != deepMeasuredBytes_.end() ? measured->second : item.size;
        }
        turn->inspectedTotalBytes = total;
    }
    turn->inspectionComplete = focused ? run->allComplete : true;

    InsightsService::FollowUpInput input;
    input.items = scope;
    input.verdicts = peers_.report->deepVerdicts();
    for (const auto& entry : deepDiscoveredVerdicts_) input.verdicts.insert(entry);  // the report's verdict wins
    input.summary = run->summary;
    for (const auto& item : peers_.review->deepSelectedItems()) input.selectedIDs.insert(item.id);
    input.question = run->question;
    input.focusIDs = run->focusIDs;
    input.history = deepConversation_;
    input.languageCode = run->language;
    for (const auto& [child, parent] : deepItemParents_) {
        // A parent link is sent only when both ends are in scope, so the request does not refer to
        // a folder it does not list.
        if (scopeIDs.contains(child) && scopeIDs.contains(parent)) input.parents.emplace(child, parent);
    }
    input.measuredBytes = deepMeasuredBytes_;
    if (focused) input.inspectionComplete = run->allComplete;
    input.home = context_.environment().home;
    auto context = InsightsService::makeFollowUpContext(input);
    // Kept in the turn so that a retry can send exactly the same request without inspecting again.
    turn->requestContext = context;
    emit conversationChanged();

    // The report is saved before the question leaves, so the stored conversation already holds the
    // turn when the reply comes. If the save fails, the turn is marked failed and nothing is sent.
    if (!peers_.report->persistDeepSession()) {
        if (auto* t = findTurn(run->turnID)) t->failed = true;
        endFollowUpRequest();
        AnalyticsTracker::shared().track(AnalyticsEvent::aiFollowUpFailed,
                                         {{"source", std::string("new")}, {"reason", std::string("storage_failed")}});
        return;
    }
    submitDeepQuestion(std::move(context), run->turnID, run->generation, run->language);
}

// Starts the service call for a new question or a retry. The new request number makes any earlier
// reply fail the first check in finishFollowUp, and the older request is asked to stop.
void FollowUpState::submitDeepQuestion(InsightsService::FollowUpContext context, const Uuid& turnID,
                                       std::int64_t generation, const std::string& language) {
    deepFollowUpPending_ = true;
    const std::int64_t request = ++deepFollowUpRequest_;
    deepFollowUpTurn_ = turnID;
    followUpStop_.request_stop();
    followUpStop_ = std::stop_source();
    emit conversationChanged();

    InsightsService::RequestContext requestContext;
    if (const auto& session = peers_.report->deepSession()) requestContext.deepSessionID = session->id;
    // The turn's id serves as the request id, so a retry of the same turn goes out under the same
    // one.
    requestContext.deepRequestID = turnID.text();
    requestContext.stop = followUpStop_.get_token();
    runQueued(
        &context_.aiPool(), this,
        [provider = engines.deepFollowUpProvider, context = std::move(context), requestContext] {
            return provider ? provider(context, requestContext) : std::optional<DeepFollowUpReply>();
        },
        [this, request, turnID, generation, language](std::optional<DeepFollowUpReply> reply) {
            finishFollowUp(request, turnID, generation, language, std::move(reply));
        },
        [](const std::string&) { return std::optional<DeepFollowUpReply>(); });
}

// The common end of a request, whatever its outcome. Raising the number here means a reply that
// still arrives after a cancel is ignored.
void FollowUpState::endFollowUpRequest() {
    ++deepFollowUpRequest_;
    deepFollowUpTurn_.reset();
    deepFollowUpPending_ = false;
    deepInspectionPending_ = false;
    emit conversationChanged();
}

void FollowUpState::finishFollowUp(std::int64_t request, const Uuid& turnID, std::int64_t generation,
                                   const std::string& language, std::optional<DeepFollowUpReply> reply) {
    // A cancelled or overtaken request owns nothing any more; in particular
    // the pending flag may already be a newer question's.
    if (request != deepFollowUpRequest_) return;
    // A reset of the conversation cleared the flag and the turn already.
    if (generation != deepConversationGeneration_) return;
    DeepConversationTurn* turn = findTurn(turnID);
    // With a session the reply is taken even if the language changed meanwhile. Without one it
    // would mix languages in the conversation, so it is dropped.
    const bool languageMoved = !peers_.report->deepSession() && LocalizationManager::currentCode() != language;
    if (!turn || languageMoved) {
        // The reply is dropped, but the request has ended: leaving the flag
        // set would refuse every later question and scan.
        if (turn) turn->failed = true;
        endFollowUpRequest();
        return;
    }
    deepFollowUpPending_ = false;

    const std::vector<Uuid> focusIDs = turn->focusIDs;
    const bool arrived = reply.has_value();
    // Cleared before the new outcome is known, so the mark always describes the latest attempt at
    // this turn.
    refusedTurns_.erase(turnID);
    // The whole reply is checked before any finding is stored, so a refused one leaves no verdicts
    // behind.
    if (reply && validFollowUpReply(*reply, focusIDs)) {
        for (const auto& finding : reply->findings.value_or(std::vector<InsightsService::ItemVerdict>{})) {
            const auto id = Uuid::parse(finding.id);
            if (!id) continue;
            const auto kind = DeepReportChecks::verdictKind(finding.verdict.value_or(std::string()));
            if (!kind) continue;
            deepDiscoveredVerdicts_[*id] = verdictOf(finding, *kind);
            // A confirmation given earlier does not stand against a verdict that advises against
            // removal.
            if (*kind == DeepVerdictKind::notRecommended) deepConfirmedDiscoveredIDs_.erase(*id);
        }
        // The counts are taken now because the next step moves the reply into the turn.
        const auto actionCount = static_cast<std::int64_t>(reply->actions.size());
        const auto findingCount = static_cast<std::int64_t>(reply->findings ? reply->findings->size() : 0);
        turn->reply = std::move(reply);
        turn->failed = false;
        endFollowUpRequest();
        emit discoveredChanged();
        (void)peers_.report->persistDeepSession();
        AnalyticsTracker::shared().track(
            AnalyticsEvent::aiFollowUpSucceeded,
            {{"mode", modeOf(focusIDs)}, {"action_count", actionCount}, {"finding_count", findingCount}});
        return;
    }
    turn->failed = true;
    // Tells a reply that arrived but was refused from one that did not arrive at all. Both leave
    // the turn failed.
    if (arrived) refusedTurns_.insert(turnID);
    endFollowUpRequest();
    (void)peers_.report->persistDeepSession();
    AnalyticsTracker::shared().track(AnalyticsEvent::aiFollowUpFailed,
                                     {{"reason", std::string("network_or_response")}, {"mode", modeOf(focusIDs)}});
}

// Works during the inspections as well as during the service call. The turn stays in the
// conversation as failed, so it can be retried.
void FollowUpState::cancelDeepQuestion() {
    if (!deepFollowUpPending_ && !deepInspectionPending_) return;
    followUpStop_.request_stop();
    if (deepFollowUpTurn_) {
        if (auto* turn = findTurn(*deepFollowUpTurn_); turn && !turn->reply) turn->failed = true;
    }
    endFollowUpRequest();
    (void)peers_.report->persistDeepSession();
}

void FollowUpState::retryDeepQuestion(const Uuid& turnID) {
    if (!canAskDeepQuestion() || deepConversation_.empty()) return;
    // A copy and not a reference: the turn may be removed below while its question and focus are
    // still needed. Only the last turn can be retried, and only when it failed.
    const DeepConversationTurn last = deepConversation_.back();
    if (last.id != turnID || !last.failed) return;
    if (last.requestContext) {
        AnalyticsTracker::shared().track(AnalyticsEvent::aiFollowUpRequested,
                                         {{"source", std::string("retry")},
                                          {"mode", modeOf(last.focusIDs)},
                                          {"focus_count", static_cast<std::int64_t>(last.focusIDs.size())}});
        submitDeepQuestion(*last.requestContext, last.id, deepConversationGeneration_, last.requestContext->lang);
        return;
    }
    // No request was built yet, for instance because the question was cancelled during its
    // inspections. The turn is taken out and the question asked anew, which gives it a new id and
    // inspects the folders again.
    deepConversation_.pop_back();
    emit conversationChanged();
    askDeepQuestion(last.question, last.focusIDs);
}

// Accepts or refuses a reply as a whole and changes nothing. performDeepAction also uses it to
// check a single action again later.
bool FollowUpState::validFollowUpReply(const DeepFollowUpReply& reply, const std::vector<Uuid>& focusIDs) const {
    if (DeepReportChecks::trimmed(reply.answer).empty()) return false;
    if (DeepReportChecks::characterCount(reply.answer) > DeepReportChecks::maxAnswerCharacters) return false;
    if (reply.actions.size() > DeepReportChecks::maxActions) return false;

    // The discovered folders in focus that have no verdict yet; the findings must answer for
    // these. With three discovered folders of which one is already judged, the reply needs two
    // findings. Without a focus the set is empty, so any finding leads to refusal.
    std::set<Uuid> unassessed;
    if (!focusIDs.empty()) {
        for (const auto& item : deepDiscoveredItems_) {
            if (DeepReportChecks::insideFocus(item.id, focusIDs, deepItemParents_) &&
                !deepDiscoveredVerdicts_.contains(item.id)) {
                unassessed.insert(item.id);
            }
        }
    }
    const auto findings = reply.findings.value_or(std::vector<InsightsService::ItemVerdict>{});
    if (findings.size() != unassessed.size()) return false;
    std::set<std::string> findingTexts;
    for (const auto& f : findings) {
        if (!findingTexts.insert(f.id).second) return false;
    }
    // The verdicts of this reply are not stored yet, so they are passed on. An action may then
    // propose a folder that the same reply has just judged.
    std::map<Uuid, DeepVerdictKind> proposed;
    for (const auto& f : findings) {
        const auto id = Uuid::parse(f.id);
        if (!id || !unassessed.contains(*id)) return false;
        const auto kind = DeepReportChecks::verdictKind(f.verdict.value_or(std::string()));
        if (!kind || f.identity.empty() || f.cost.value_or(std::string()).empty()) return false;
        proposed[*id] = *kind;
    }

    return validReplyActions(reply, focusIDs, proposed);
}

// Every action names known folders (inside the focus, when there is one), at
// most the allowed number; a cleanup proposal names only folders that may be
// planned, none inside another.
bool FollowUpState::validReplyActions(const DeepFollowUpReply& reply, const std::vector<Uuid>& focusIDs,
                                      const std::map<Uuid, DeepVerdictKind>& proposed) const {
    const auto known = peers_.review->deepKnownItems();
    for (const auto& action : reply.actions) {
        if (action.title.empty() || action.detail.empty()) return false;
        if (action.itemIDs.empty() || action.itemIDs.size() > DeepReportChecks::maxActionItems) return false;
        std::set<Uuid> named;
        for (const auto& text : action.itemIDs) {
            const auto id = Uuid::parse(text);
            if (!id || !named.insert(*id).second) return false;
        }
        // Folders can be replaced after the request was built, so each id is checked against what
        // is known now.
        for (const auto& id : named) {
            if (std::ranges::none_of(known, [&](const ScanItem& k) { return k.id == id; })) return false;
            if (!focusIDs.empty() && !DeepReportChecks::insideFocus(id, focusIDs, deepItemParents_)) return false;
        }
        if (action.kind == DeepFollowUpAction::Kind::analyze && named.size() > DeepReportChecks::maxAnalyzeItems) {
            return false;
        }
        if (action.kind == DeepFollowUpAction::Kind::reviewCleanup) {
            std::vector<std::string> paths;
            for (const auto& item : known) {
                if (!named.contains(item.id)) continue;
                // The verdict this reply gives the folder, if any, goes to canPlanDeepItem;
                // otherwise it gets none and has to rely on what is already recorded.
                const auto p = proposed.find(item.id);
                if (!peers_.review->canPlanDeepItem(item,
                                                    p == proposed.end() ? std::nullopt : std::optional(p->second)))
                    return false;
                paths.push_back(folderPath(item.url));
            }
            // Cleaning /a would take /a/b with it, so a proposal naming both is refused. Each path
            // is also compared with itself, so isBelow must be false for equal paths.
            for (const auto& inner : paths) {
                for (const auto& outer : paths) {
                    if (DeepReportChecks::isBelow(inner, outer)) return false;
                }
            }
        }
    }
    return true;
}

// Carries out an action the user picked from a stored reply. The action must be one of that turn's
// own, and it is checked again because folders, verdicts and selection may have changed since the
// reply came.
bool FollowUpState::performDeepAction(const DeepFollowUpAction& action, const Uuid& turnID,
                                      const std::optional<std::set<Uuid>>& selectedIDs) {
    const auto refuse = [this] {
        setDeepActionError(true);
        return false;
    };
    if (!canAskDeepQuestion()) return refuse();
    const DeepConversationTurn* turn = findTurn(turnID);
    if (!turn || !turn->reply || std::ranges::find(turn->reply->actions, action) == turn->reply->actions.end()) {
        return refuse();
    }
    // A stand-alone reply with just this action; the answer text only gets it past the check for
    // an empty one. It has no findings, so the action is refused while the turn's focus holds
    // discovered folders without a verdict.
    DeepFollowUpReply probe;
    probe.answer = "action";
    probe.actions = {action};
    if (!validFollowUpReply(probe, turn->focusIDs)) return refuse();
    setDeepActionError(false);

    std::set<Uuid> named;
    for (const auto& text : action.itemIDs) {
        if (auto id = Uuid::parse(text)) named.insert(*id);
    }
    const std::set<Uuid> chosen = selectedIDs.value_or(named);
    // The user may narrow the action but not widen it. If it names A and B, choosing B passes,
    // while B and C or an empty choice is refused. Both sets are ordered, as includes requires.
    if (chosen.empty() || !std::ranges::includes(named, chosen)) return refuse();
    std::vector<ScanItem> items;
    for (auto& item : peers_.review->deepKnownItems()) {
        if (chosen.contains(item.id)) items.push_back(std::move(item));
    }

    switch (action.kind) {
        case DeepFollowUpAction::Kind::reveal: {
            std::vector<std::filesystem::path> paths;
            for (const auto& item : items) paths.push_back(item.url.path);
            return peers_.navigation->revealInFinder(paths);
        }
        case DeepFollowUpAction::Kind::reviewCleanup: {
            auto& review = *peers_.review;
            // These copies are taken before the selection changes, because selecting folders can
            // alter all three.
            const auto excluded = review.excludedItemIDs();
            const auto confirmed = deepConfirmedDiscoveredIDs_;
            const auto session = peers_.report->deepSession();
            for (const auto& item : items) review.setDeepItemSelected(item, true);
            if (peers_.report->persistDeepSession()) return true;
            // The save failed, so the selection must not stay ahead of the stored report.
            // Confirmations, exclusions and session go back to the copies taken above.
            deepConfirmedDiscoveredIDs_ = confirmed;
            review.setExcludedItemIDs(excluded);
            peers_.report->restoreDeepSession(session);
            emit discoveredChanged();
            return false;
        }
        case DeepFollowUpAction::Kind::analyze: {
            std::vector<Uuid> focus(chosen.begin(), chosen.end());
            if (focus.size() > DeepReportChecks::maxAnalyzeItems) focus.resize(DeepReportChecks::maxAnalyzeItems);
            deepQuestionFocusIDs_ = focus;
            emit conversationChanged();
            askDeepQuestion(L("deep.chat.analyzeQuestion"), focus);
            return true;
        }
    }
    return refuse();
}

}  // namespace tessary

#include "moc_FollowUpState.cpp"
