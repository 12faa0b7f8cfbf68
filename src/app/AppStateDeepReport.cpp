/*
 * Requests a deep analysis of the report's folders, checks the reply, turns it into selection
 * state, and restores a saved report. requestDeepAnalysis queues analyzeDeepCandidates, which runs
 * the provider on the pool, and finishDeepAnalysis then works on the result. Each request takes a
 * new number from aiExplanationGeneration_, and a step that finds its number outdated returns
 * without changing state. The worker gets copies only, so the report state is changed in the
 * continuation and not on a pool thread.
 */
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <set>

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/DeepReportChecks.h"
#include "core/i18n/LocalizationManager.h"
#include "core/scan/DeepInspection.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {
namespace {

// Carries both results of one worker run to finishDeepAnalysis. The outcome is empty when there is
// no provider or the provider returned nothing, and captured then may explain why.
struct ReportReply {
    std::optional<InsightsService::Outcome> outcome;
    std::optional<DeepAnalysisFailure> captured;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Used when a reply did arrive but cannot be accepted, so the reason comes from the checks here
// and not from the request's own failure capture. The other fields keep their defaults.
DeepAnalysisFailure flowFailure(AIDiagnostics::Reason reason) {
    DeepAnalysisFailure failure;
    failure.reason = reason;
    return failure;
}

std::string emptyIfAbsent(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// Exactly one verdict of a known kind with a non-blank identity for every
// folder sent, in any order; nothing else.
bool verdictsCoverItems(const std::vector<InsightsService::ItemVerdict>& verdicts, const std::set<Uuid>& ids) {
    // Comparing sizes first catches duplicates beside a full answer: for A and B sent, a reply of
    // A, A, B has 3 entries against 2. A reply of A, A passes this line but fails the set
    // comparison below.
    if (verdicts.size() != ids.size()) return false;
    std::set<Uuid> answered;
    for (const auto& v : verdicts) {
        // An id that does not parse is left out, which makes the answered set too small and fails
        // the comparison.
        if (auto id = Uuid::parse(v.id)) answered.insert(*id);
    }
    if (answered != ids) return false;
    // The verdict is optional, so it is tested before it is dereferenced. finishDeepAnalysis
    // relies on this check when it converts the kinds.
    return std::ranges::all_of(verdicts, [](const InsightsService::ItemVerdict& v) {
        return v.verdict && DeepReportChecks::verdictKind(*v.verdict) && !DeepReportChecks::trimmed(v.identity).empty();
    });
}

}  // namespace

// Both stops are requested before the wait, so that workers watching their token can end early.
// The wait has no time limit: destruction goes on only when the pool is idle.
AppState::StopOnDestroy::~StopOnDestroy() {
    state.aiStop_.request_stop();
    state.followUpStop_.request_stop();
    state.aiPool_.waitForDone();
}

void AppState::initDeepReportEngines() {
    // A report or explanation request, a follow-up request and an inspection
    // may overlap briefly while a stopped one winds down.
    aiPool_.setMaxThreadCount(4);
    // The providers below run on pool threads, so they capture these local copies and not this.
    const auto settings = settings_;
    const Environment environment = environment_;
    // The connection is worked out at each call and not once here, so a request uses the settings
    // as they are when it runs.
    const auto connection = [settings, environment] {
        return InsightsService::configuredConnection(*settings, environment);
    };
    insightsProvider = [connection](const std::vector<ScanItem>& items, const std::string& language,
                                    const InsightsService::RequestContext& context) {
        const auto c = connection();
        return c ? InsightsService::explainItems(items, language, *c, context) : std::nullopt;
    };
    deepInsightsProvider = [connection](const std::vector<ScanItem>& items, const std::string& language,
                                        const InsightsService::RequestContext& context) {
        const auto c = connection();
        // Without a connection no request is made and the result is empty, which
        // finishDeepAnalysis handles as a failure without a reply.
        return c ? InsightsService::analyzeDeepDirectories(items, language, *c, context) : std::nullopt;
    };
    deepFollowUpProvider = [connection](const InsightsService::FollowUpContext& body,
                                        const InsightsService::RequestContext& context) {
        const auto c = connection();
        return c ? InsightsService::followUp(body, *c, context) : std::nullopt;
    };
    // Only the limit is chosen by the caller; the other inspection limits keep their defaults. The
    // stop token is passed on so that a running inspection can be ended.
    deepDirectoryInspector = [home = environment.home](const ScanItem& item, int limit, std::stop_token stop) {
        ScanEngine::InspectionLimits limits;
        limits.limit = limit;
        return ScanEngine::inspectDeepDirectory(item, home, limits, std::move(stop));
    };
}

// Returns false if work is still running when the timeout ends. The count is narrowed to int, so
// the timeout must fit in one, and -1 waits without a limit.
bool AppState::waitForAIWork(std::chrono::milliseconds timeout) {
    return aiPool_.waitForDone(static_cast<int>(timeout.count()));
}

void AppState::resetAIStop() {
    // The older request's reply would be stale anyway: stop it rather than
    // let it hold a thread until its time-out.
    aiStop_.request_stop();
    // A stop source cannot be reused once stopped. Tokens already handed out stay tied to the old
    // source, so only requests that take their token after this line run under the new one.
    aiStop_ = std::stop_source();
}

void AppState::requestDeepAnalysis(const std::string& languageCode) {
    // Identities of items still in the report are set aside here and put back after
    // resetDeepConversation, so they survive a new analysis while entries for other items are
    // dropped.
    std::map<Uuid, std::string> kept;
    for (const auto& item : deepItems()) {
        if (auto it = deepItemIdentities_.find(item.id); it != deepItemIdentities_.end()) kept.insert(*it);
    }
    resetDeepConversation();
    deepItemIdentities_ = std::move(kept);
    // The number is raised before queuing and captured by value. If two calls take 7 and 8 before
    // the event loop runs, the queued call for 7 finds the counter at 8 and returns, and only 8 is
    // sent.
    const std::int64_t generation = ++aiExplanationGeneration_;
    resetAIStop();
    // Started from the event loop, like a task the caller does not wait for.
    QMetaObject::invokeMethod(
        this, [this, generation, languageCode] { analyzeDeepCandidates(generation, languageCode); },
        Qt::QueuedConnection);
}

void AppState::analyzeDeepCandidates(std::int64_t generation, const std::string& languageCode) {
    if (generation != aiExplanationGeneration_) return;
    auto items = deepItems();
    // Callers such as retryDeepAnalysis set the pending flag before queuing, so it must be cleared
    // here or the report would wait for a reply that no request will bring.
    if (items.empty()) {
        deepAnalysisPending_ = false;
        emit deepChanged();
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    std::int64_t bytes = 0;
    for (const auto& item : items) {
        aiPendingItemIDs_.insert(item.id);
        bytes += item.size;
    }
    emit resultChanged();
    AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainStarted,
                                     {{"mode", std::string("deep")},
                                      {"item_count", static_cast<std::int64_t>(items.size())},
                                      {"bytes", bytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(bytes))}});

    // An existing session decides the language, so a repeated analysis matches the rest of that
    // report even if the caller passes another code.
    const std::string language = deepSession_ ? deepSession_->language : languageCode;
    InsightsService::RequestContext context;
    if (deepSession_) context.deepSessionID = deepSession_->id;
    // The capture is shared because the context is copied into the worker: the provider's copy and
    // the worker's own then refer to the same object.
    context.failureCapture = std::make_shared<InsightsService::FailureCapture>();
    context.stop = aiStop_.get_token();
    // The items are copied into the worker and moved into the continuation. Passing this to then()
    // makes the continuation run in this object's thread and drops it if the object is gone.
    QtConcurrent::run(&aiPool_, [provider = deepInsightsProvider, items, language, context] {
        ReportReply out;
        if (provider) out.outcome = provider(items, language, context);
        // Read after the provider has returned, because a failure is recorded during that call.
        out.captured = context.failureCapture->failure();
        return out;
    }).then(this, [this, generation, languageCode, items = std::move(items), started](ReportReply reply) mutable {
        finishDeepAnalysis(generation, languageCode, std::move(items), started, std::move(reply.outcome),
                           std::move(reply.captured));
    });
}

// Checks run from the weakest reply to the strongest: no usable report, outdated request, changed
// language, incomplete verdicts. Report state is replaced only after all of them pass, so verdicts
// are never applied in part.
void AppState::finishDeepAnalysis(std::int64_t generation, const std::string& languageCode, std::vector<ScanItem> items,
                                  std::chrono::steady_clock::time_point started,
                                  std::optional<InsightsService::Outcome> reply,
                                  std::optional<DeepAnalysisFailure> captured) {
    const bool current = generation == aiExplanationGeneration_;
    std::set<Uuid> ids;
    for (const auto& item : items) ids.insert(item.id);
    // Every exit of a current request must go through this, or its items would stay pending. An
    // outdated request must not call it, since a newer one may have marked the same ids.
    const auto endRequest = [&] {
        for (const auto& id : ids) aiPendingItemIDs_.erase(id);
        deepAnalysisPending_ = false;
        emit resultChanged();
        emit deepChanged();
    };
    const auto itemCount = static_cast<std::int64_t>(items.size());

    // A reply that did not come from the model is refused here even if it has verdicts, unlike in
    // explainUnknownDirectories, which accepts one.
    if (!reply || !reply->fromModel || !reply->summary) {
        // A stale reply belongs to nobody: the pending flags are the newer
        // request's.
        if (!current) return;
        if (reply)
            AIDiagnostics::shared().failure(AIDiagnostics::Operation::deepAnalysis,
                                            AIDiagnostics::Reason::incompleteReport);
        deepAnalysisFailed_ = true;
        // The provider's own captured failure is preferred as the more specific one. With neither
        // a capture nor a reply, the analysis is marked failed with no reason attached.
        if (captured) {
            deepAnalysisFailure_ = std::move(captured);
        } else if (reply) {
            deepAnalysisFailure_ = flowFailure(AIDiagnostics::Reason::incompleteReport);
        } else {
            deepAnalysisFailure_.reset();
        }
        (void)persistDeepSession();
        AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainCompleted,
                                         {{"mode", std::string("deep")},
                                          {"success", false},
                                          {"item_count", itemCount},
                                          {"duration", AnalyticsTracker::durationSeconds(secondsSince(started))}});
        endRequest();
        return;
    }
    if (!current) return;
    // Without a session the report follows the app language, so a reply written for a language
    // that has since changed is dropped. This does not count as a failure.
    if (!deepSession_ && languageCode != LocalizationManager::currentCode()) {
        endRequest();
        return;
    }
    if (!verdictsCoverItems(reply->verdicts, ids)) {
        AIDiagnostics::shared().failure(AIDiagnostics::Operation::deepAnalysis, AIDiagnostics::Reason::invalidVerdicts);
        deepAnalysisFailed_ = true;
        deepSummary_.reset();
        deepAnalysisFailure_ = flowFailure(AIDiagnostics::Reason::invalidVerdicts);
        (void)persistDeepSession();
        endRequest();
        return;
    }

    std::map<Uuid, DeepAnalysisVerdict> verdicts;
    for (const auto& v : reply->verdicts) {
        const auto id = Uuid::parse(v.id);
        if (!id) continue;
        DeepAnalysisVerdict verdict;
        verdict.identity = v.identity;
        verdict.regenerable = emptyIfAbsent(v.regenerable);
        verdict.cost = emptyIfAbsent(v.cost);
        verdict.question = emptyIfAbsent(v.question);
        // Both dereferences depend on verdictsCoverItems having accepted the reply.
        verdict.kind = *DeepReportChecks::verdictKind(*v.verdict);
        verdicts[*id] = std::move(verdict);
    }
    std::unordered_set<Uuid> locked;
    // Every item starts excluded and only a cleanable verdict selects it. With A cleanable, B
    // confirm and C not recommended, excluded ends as B and C, locked as C, and both counters are
    // 1.
    std::unordered_set<Uuid> excluded(ids.begin(), ids.end());
    int cleanable = 0;
    int confirm = 0;
    for (const auto& [id, verdict] : verdicts) {
        switch (verdict.kind) {
            case DeepVerdictKind::cleanable:
                excluded.erase(id);
                ++cleanable;
                break;
            case DeepVerdictKind::confirm:
                ++confirm;
                break;
            case DeepVerdictKind::notRecommended:
                locked.insert(id);
                break;
        }
    }
    // These counts are taken now because both containers are moved from below.
    const auto verdictCount = static_cast<std::int64_t>(verdicts.size());
    const auto lockedCount = static_cast<std::int64_t>(locked.size());
    deepVerdicts_ = std::move(verdicts);
    deepSummary_ = std::move(reply->summary);
    if (deepSession_) deepSession_->generatedAt = now();
    lockedItemIDs_ = std::move(locked);
    excludedItemIDs_ = std::move(excluded);
    deepAnalysisFailed_ = false;
    deepAnalysisFailure_.reset();
    emit selectionChanged();

    AppSettings::write(*settings_, AppSettings::lastCleanableBytes, deepSelectedSize());
    // Stored as seconds since the clock's epoch, with the fraction kept.
    AppSettings::write(*settings_, AppSettings::lastDiskResultDate,
                       std::chrono::duration<double>(now().time_since_epoch()).count());
    emit settingsChanged();
    (void)persistDeepSession();
    AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainCompleted,
                                     {{"mode", std::string("deep")},
                                      {"success", true},
                                      {"item_count", itemCount},
                                      {"verdict_count", verdictCount},
                                      {"cleanable_count", cleanable},
                                      {"confirm_count", confirm},
                                      {"locked_count", lockedCount},
                                      {"source", std::string("llm")},
                                      {"duration", AnalyticsTracker::durationSeconds(secondsSince(started))}});
    endRequest();
}

void AppState::retryDeepAnalysis() {
    const auto items = deepItems();
    // The pending test keeps a second retry from starting while the first is queued or running.
    if (cleanMode_ != CleanMode::deep || items.empty() || deepAnalysisPending_) return;
    deepVerdicts_.clear();
    deepSummary_.reset();
    lockedItemIDs_.clear();
    excludedItemIDs_.clear();
    // Until new verdicts arrive nothing may stay selected, so all items are excluded again.
    for (const auto& item : items) excludedItemIDs_.insert(item.id);
    deepAnalysisFailed_ = false;
    // Set at once and not in the queued step, so the guard above already holds before the event
    // loop runs.
    deepAnalysisPending_ = true;
    deepAnalysisFailure_.reset();
    emit selectionChanged();
    emit deepChanged();
    requestDeepAnalysis(LocalizationManager::currentCode());
}

void AppState::resumeSavedDeepReport() {
    if (diskWorkInProgress() || !deepSession_ || deepSession_->items.empty()) return;
    // Raising the number and stopping the running request keep a late reply from overwriting the
    // restored report.
    ++aiExplanationGeneration_;
    resetAIStop();
    resetDeepConversation();
    setCleanMode(CleanMode::deep);

    // A copy, so that the calls below cannot change the record while it is being read.
    const DeepSession record = *deepSession_;
    ScanGroup group{GroupKind::deepAnalysis, {}};
    for (const auto& entry : record.items) group.items.push_back(entry.restored());
    groups_ = {std::move(group)};
    questions_.clear();
    decisions_.clear();
    cleanResult_.reset();

    deepVerdicts_ = record.verdicts;
    deepSummary_ = record.summary;
    excludedItemIDs_ = std::unordered_set<Uuid>(record.excluded.begin(), record.excluded.end());
    lockedItemIDs_ = std::unordered_set<Uuid>(record.locked.begin(), record.locked.end());
    deepDiscoveredItems_.clear();
    deepDiscoveredIndex_.clear();
    for (const auto& entry : record.discovered) {
        deepDiscoveredItems_.push_back(entry.restored());
        deepDiscoveredIndex_.insert(entry.id);
    }
    deepDiscoveredVerdicts_ = record.discoveredVerdicts;
    deepConfirmedDiscoveredIDs_.clear();
    // The field is optional in the record; when it is absent, no discovered item counts as
    // confirmed.
    if (record.confirmedDiscoveredIDs) {
        deepConfirmedDiscoveredIDs_.insert(record.confirmedDiscoveredIDs->begin(),
                                           record.confirmedDiscoveredIDs->end());
    }
    deepItemParents_ = record.parents;
    deepItemIdentities_ = record.identities;
    deepMeasuredBytes_ = record.measured;
    deepIncompleteRoots_ = std::unordered_set<Uuid>(record.incomplete.begin(), record.incomplete.end());

    const auto known = deepKnownItems();
    deepConversation_.clear();
    for (auto turn : record.conversation) {
        // A turn saved without a reply has no request running for it any more, so it is shown as
        // failed instead of waiting forever.
        if (!turn.reply) turn.failed = true;
        for (auto& inspected : turn.inspectedItems) {
            // Matched by url and not by id. A hit replaces the saved copy with the known item, and
            // an item without a match keeps its saved data.
            const auto match = std::ranges::find_if(known, [&](const ScanItem& k) { return k.url == inspected.url; });
            if (match != known.end()) inspected = *match;
        }
        deepConversation_.push_back(std::move(turn));
    }

    restoredDeepReport_ = true;
    currentDiskScanID_ = record.id;
    setDiskOverviewVisible(false);
    // A summary outranks a stored failure: a record holding both opens as a usable report, with
    // the failure details still kept.
    deepAnalysisFailed_ = !record.summary && record.failure.has_value();
    deepAnalysisFailure_ = record.failure;
    deepAnalysisPending_ = false;
    emit resultChanged();
    emit selectionChanged();
    emit deepChanged();
    setNav(NavSection::smartScan);
    setFlow(ScanFlow::diagnosis());
    recheckFDABlocked();
}

// Questions need a finished report on screen, and only one may be pending at a time.
bool AppState::canAskDeepQuestion() const {
    return cleanMode_ == CleanMode::deep && flow_.kind() == ScanFlow::Case::diagnosis && deepSummary_.has_value() &&
           !deepAnalysisPending_ && !deepAnalysisFailed_ && !deepFollowUpPending_;
}

void AppState::setDeepActionExcludedIDs(const std::string& actionKey, std::set<Uuid> ids) {
    // An empty set removes the entry, so a key in the map always has at least one excluded id.
    if (ids.empty()) {
        deepActionExcludedIDs_.erase(actionKey);
    } else {
        deepActionExcludedIDs_[actionKey] = std::move(ids);
    }
    emit deepChanged();
}

void AppState::setDeepQuestionFocusIDs(std::vector<Uuid> ids) {
    deepQuestionFocusIDs_ = std::move(ids);
    emit deepChanged();
}

}  // namespace tessary
