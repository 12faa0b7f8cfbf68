/*
 * Runs the AI report on the deep items and the AI notes on unknown folders, and keeps the report
 * in step with its stored copy. A request raises a generation number, stops the older request and
 * is queued on the event loop; the provider runs on the AI pool, and its reply is applied only if
 * its generation is still the newest. Report and notes share that number, the stop source and the
 * pending ids, so starting one supersedes the other. To save, the review and follow-up states are
 * gathered into one session value, published in memory and then written.
 */
#include "app/insights/DeepReportState.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <set>

#include "app/AppContext.h"
#include "app/QueuedContinuation.h"
#include "app/StateSupport.h"
#include "app/disk/CleanState.h"
#include "app/disk/DiskHistoryState.h"
#include "app/disk/DiskScanState.h"
#include "app/disk/FullDiskAccessState.h"
#include "app/disk/ReviewState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/AIDiagnostics.h"
#include "core/insights/DeepVerdictSelection.h"
#include "core/support/AppConfig.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

using StateSupport::secondsSince;

namespace {

// What the worker hands back. The outcome is empty when no provider is set or the call ended on
// the error path; the captured failure may then still tell why.
struct ReportReply {
    std::optional<InsightsService::Outcome> outcome;
    std::optional<DeepAnalysisFailure> captured;
};

// For replies that arrived but cannot be used: only the reason is filled in, the rest keeps its
// defaults.
DeepAnalysisFailure flowFailure(AIDiagnostics::Reason reason) {
    DeepAnalysisFailure failure;
    failure.reason = reason;
    return failure;
}

// identity · cost · question, each only when present and not empty.
std::string noteText(const InsightsService::ItemVerdict& v) {
    // The caller skips verdicts with an empty identity, so a note does not begin with a separator.
    // Identity "Cache", no cost and question "Keep it?" give "Cache · Keep it?".
    std::string note = v.identity;
    for (const auto& part : {v.cost, v.question}) {
        if (!part || part->empty()) continue;
        note += " \u00B7 ";
        note += *part;
    }
    return note;
}

// Accepts whatever container the review state keeps its ids in and gives them a fixed order for
// the stored session.
template <class Ids>
std::set<Uuid> sorted(const Ids& ids) {
    return std::set<Uuid>(ids.begin(), ids.end());
}

// As sets, two lists of the same folders compare equal whatever their order.
std::set<Uuid> idsOf(const std::vector<DeepSession::Entry>& entries) {
    std::set<Uuid> out;
    for (const auto& e : entries) out.insert(e.id);
    return out;
}

}  // namespace

// The functions hold the settings handle and the environment, not the context. The connection is
// looked up at each call, so changed settings apply from the next request on.
DeepReportState::Engines DeepReportState::defaultEngines(const AppContext& context) {
    const auto settings = context.sharedSettings();
    const Environment environment = context.environment();
    const auto connection = [settings, environment] {
        return InsightsService::configuredConnection(*settings, environment);
    };
    Engines e;
    e.insightsProvider = [connection](const std::vector<ScanItem>& items, const std::string& language,
                                      const InsightsService::RequestContext& request) {
        const auto c = connection();
        // Without a configured connection there is no outcome, which is handled like a request
        // that got no answer.
        return c ? InsightsService::explainItems(items, language, *c, request) : std::nullopt;
    };
    e.deepInsightsProvider = [connection](const std::vector<ScanItem>& items, const std::string& language,
                                          const InsightsService::RequestContext& request) {
        const auto c = connection();
        return c ? InsightsService::analyzeDeepDirectories(items, language, *c, request) : std::nullopt;
    };
    e.serviceConfigured = [settings] { return AppConfig::baseURL(*settings).has_value(); };
    return e;
}

// The stored session is loaded at once, so hasSavedDeepReport can answer before any scan. Its
// verdicts and selection reach the screens only through resumeSavedDeepReport.
DeepReportState::DeepReportState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent)
    : QObject(parent),
      engines(std::move(engines)),
      context_(context),
      peers_(peers),
      deepSession_(context.deepSessionStore().load()) {}

// Only asks a running provider call to stop and does not wait for it here; the worker holds its
// own copies of what it needs.
DeepReportState::~DeepReportState() { aiStop_.request_stop(); }

// Leaves the generation and the pending flags alone, so the stopped request still ends through its
// own reply, as a failure if that has no outcome.
void DeepReportState::stopAIWork() { aiStop_.request_stop(); }

// Engines given without this function count as configured.
bool DeepReportState::aiServiceConfigured() const { return !engines.serviceConfigured || engines.serviceConfigured(); }

bool DeepReportState::hasSavedDeepReport() const { return deepSession_ && !deepSession_->items.empty(); }

std::string DeepReportState::deepEntryTitle() const { return L("deep.start"); }

std::optional<std::string> DeepReportState::aiNote(const ScanItem& item) const {
    const auto it = aiItemNotes_.find(item.id);
    if (it == aiItemNotes_.end()) return std::nullopt;
    return it->second;
}

// A note wins over a pending id: notes are stored before the pending ids are dropped, and in
// between the item already reads as done.
bool DeepReportState::isAIPending(const ScanItem& item) const {
    return !aiItemNotes_.contains(item.id) && aiPendingItemIDs_.contains(item.id);
}

int DeepReportState::aiPendingCount(const ScanGroup& group) const {
    return static_cast<int>(std::ranges::count_if(group.items, [this](const ScanItem& i) { return isAIPending(i); }));
}

// Signals only when the flag flips, so a run of good writes stays quiet.
void DeepReportState::setStorageError(bool error) {
    if (deepStorageError_ == error) return;
    deepStorageError_ = error;
    emit deepStorageErrorChanged();
}

// Scans.

bool DeepReportState::beginDeepSession(DeepSession session) {
    // Written before anything in memory changes: if the save fails, the former session stays in
    // place and the caller learns that the new one may not start.
    if (!writeDeepSessionNow(session)) {
        AIDiagnostics::shared().failure(AIDiagnostics::Operation::deepAnalysis, AIDiagnostics::Reason::storageFailed);
        deepStorageError_ = true;
        emit deepStorageErrorChanged();
        return false;
    }
    deepSession_ = std::move(session);
    restoredDeepReport_ = false;
    emit deepSessionChanged();
    return true;
}

// Clears the verdicts and the two flags only; the summary and the stored failure go in
// clearAnalysis, the notes in clearAINotes.
void DeepReportState::resetForScan() {
    deepVerdicts_.clear();
    deepAnalysisPending_ = false;
    deepAnalysisFailed_ = false;
    emit deepAnalysisChanged();
}

void DeepReportState::clearAINotes() {
    // Makes replies still on their way stale, so that none can put notes back into the emptied
    // map. The number is shared, so this holds for a report reply too.
    ++aiExplanationGeneration_;
    aiItemNotes_.clear();
    aiPendingItemIDs_.clear();
    emit aiNotesChanged();
}

// Passing true arms the next analyzeScannedItems, which requests a report only while the pending
// flag is set.
void DeepReportState::clearAnalysis(bool pending) {
    aiItemNotes_.clear();
    aiPendingItemIDs_.clear();
    deepVerdicts_.clear();
    deepSummary_.reset();
    deepAnalysisFailed_ = false;
    deepAnalysisPending_ = pending;
    deepAnalysisFailure_.reset();
    emit aiNotesChanged();
    emit deepAnalysisChanged();
}

// The items must be the ones the review state already holds. The write and the request both read
// from there, and prepareDeepSession compares the ids: a mismatch answers false, which ends here
// as a failed analysis.
void DeepReportState::analyzeScannedItems(const std::vector<ScanItem>& items,
                                          std::chrono::system_clock::time_point scannedAt) {
    if (deepSession_) {
        deepSession_->scannedAt = scannedAt;
        // Replaced before the write, since ids left from an earlier scan would make
        // prepareDeepSession refuse it.
        deepSession_->items.clear();
        for (const auto& item : items) deepSession_->items.emplace_back(item);
    }
    peers_.followUp->recordIdentities(items);
    // A failed write ends the analysis before anything is sent. Having nothing to write answers
    // true, so the request still goes ahead.
    if (!persistDeepSession()) {
        deepAnalysisPending_ = false;
        deepAnalysisFailed_ = true;
    } else if (deepAnalysisPending_) {
        requestDeepAnalysis(LocalizationManager::currentCode());
    }
    emit deepAnalysisChanged();
}

// Leaves the user's excluded and locked items as they are, unlike retryDeepAnalysis, which
// excludes every item first.
void DeepReportState::reanalyze(const std::string& languageCode) {
    deepVerdicts_.clear();
    deepSummary_.reset();
    deepAnalysisPending_ = true;
    emit deepAnalysisChanged();
    requestDeepAnalysis(languageCode);
}

// Only puts the session in place; the verdicts, the summary and the review selection follow in
// resumeSavedDeepReport.
void DeepReportState::restoreDeepSession(std::optional<DeepSession> session) {
    deepSession_ = std::move(session);
    emit deepSessionChanged();
}

// The AI report.

void DeepReportState::resetAIStop() {
    // The older request's reply would be stale anyway: stop it rather than
    // let it hold a thread until its time-out.
    aiStop_.request_stop();
    // A stop source cannot be armed again once it was asked to stop, so the next request needs a
    // new one. Older workers keep tokens of the stopped source.
    aiStop_ = std::stop_source();
}

void DeepReportState::requestDeepAnalysis(const std::string& languageCode) {
    peers_.followUp->resetDeepConversationKeeping(peers_.review->deepItems());
    // Raised now rather than in the queued call, so that of two quick requests only the second
    // runs: with numbers 5 and 6, the first queued call compares 5 with 6 and returns.
    const std::int64_t generation = ++aiExplanationGeneration_;
    resetAIStop();
    // Started from the event loop, like a task the caller does not wait for.
    QMetaObject::invokeMethod(
        this, [this, generation, languageCode] { analyzeDeepCandidates(generation, languageCode); },
        Qt::QueuedConnection);
}

void DeepReportState::analyzeDeepCandidates(std::int64_t generation, const std::string& languageCode) {
    if (generation != aiExplanationGeneration_) return;
    // Read when the queued call runs, so the report covers the items as they are now, not as they
    // were when it was asked for.
    auto items = peers_.review->deepItems();
    // No items is not a failure: the pending flag is dropped and nothing is sent.
    if (items.empty()) {
        deepAnalysisPending_ = false;
        emit deepAnalysisChanged();
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    std::int64_t bytes = 0;
    for (const auto& item : items) {
        aiPendingItemIDs_.insert(item.id);
        bytes += item.size;
    }
    emit aiNotesChanged();
    AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainStarted,
                                     {{"mode", std::string("deep")},
                                      {"item_count", static_cast<std::int64_t>(items.size())},
                                      {"bytes", bytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(bytes))}});

    // The session's language wins over the one asked for, so a report keeps to one language even
    // if the app's has changed since.
    const std::string language = deepSession_ ? deepSession_->language : languageCode;
    InsightsService::RequestContext request;
    if (deepSession_) request.deepSessionID = deepSession_->id;
    // Shared by the copies of the request: the provider can leave the reason for a failure in it,
    // and the worker reads it once the call has returned.
    request.failureCapture = std::make_shared<InsightsService::FailureCapture>();
    request.stop = aiStop_.get_token();
    // Both functions copy the items: the order in which a call's arguments
    // are built is unspecified, so a move into one could empty the other's.
    runQueued(
        &context_.aiPool(), this,
        [provider = engines.deepInsightsProvider, items, language, request] {
            // Runs on the AI pool and works only on its captured copies, not on this object, whose
            // members belong to the main thread.
            ReportReply out;
            if (provider) out.outcome = provider(items, language, request);
            out.captured = request.failureCapture->failure();
            return out;
        },
        [this, generation, languageCode, items, started](ReportReply reply) mutable {
            finishDeepAnalysis(generation, languageCode, std::move(items), started, std::move(reply.outcome),
                               std::move(reply.captured));
        },
        // No outcome: the analysis fails as one without an answer does.
        [](const std::string&) { return ReportReply{}; });
}

// A reply that is present here came without a summary or not from the model; an absent one means
// that no answer was had.
void DeepReportState::failDeepAnalysis(std::optional<InsightsService::Outcome> reply,
                                       std::optional<DeepAnalysisFailure> captured, std::int64_t itemCount,
                                       std::chrono::steady_clock::time_point started) {
    if (reply)
        AIDiagnostics::shared().failure(AIDiagnostics::Operation::deepAnalysis,
                                        AIDiagnostics::Reason::incompleteReport);
    deepAnalysisFailed_ = true;
    // The captured failure is the more exact one and wins over incompleteReport. With neither,
    // only the failed flag tells of it. This has to be settled before the session is persisted,
    // because the stored copy takes the failure along.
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
}

// The reply passes its checks in order: usable, current, right language, verdicts that fit. A
// stale reply leaves without touching anything; every other way out runs endRequest last, so that
// deepAnalysisChanged finds the outcome already in place.
void DeepReportState::finishDeepAnalysis(std::int64_t generation, const std::string& languageCode,
                                         std::vector<ScanItem> items, std::chrono::steady_clock::time_point started,
                                         std::optional<InsightsService::Outcome> reply,
                                         std::optional<DeepAnalysisFailure> captured) {
    const bool current = generation == aiExplanationGeneration_;
    std::set<Uuid> ids;
    for (const auto& item : items) ids.insert(item.id);
    const auto endRequest = [&] {
        for (const auto& id : ids) aiPendingItemIDs_.erase(id);
        deepAnalysisPending_ = false;
        emit aiNotesChanged();
        emit deepAnalysisChanged();
    };
    const auto itemCount = static_cast<std::int64_t>(items.size());

    // A fallback that is not from the model, or a reply without a summary, does not count as a
    // report.
    if (!reply || !reply->fromModel || !reply->summary) {
        // A stale reply belongs to nobody: the pending flags are the newer
        // request's.
        if (!current) return;
        failDeepAnalysis(std::move(reply), std::move(captured), itemCount, started);
        endRequest();
        return;
    }
    if (!current) return;
    // Without a session the reply is in the language asked for, and is dropped if the app's
    // language changed meanwhile. With one, it is in the session's language and stays usable.
    if (!deepSession_ && languageCode != LocalizationManager::currentCode()) {
        endRequest();
        return;
    }
    // Checked against the ids that were sent, before any verdict is taken over. On refusal the
    // summary is emptied before the session is stored, because a resumed report shows as failed
    // only when it has no summary.
    if (!DeepVerdictSelection::covers(reply->verdicts, ids)) {
        AIDiagnostics::shared().failure(AIDiagnostics::Operation::deepAnalysis, AIDiagnostics::Reason::invalidVerdicts);
        deepAnalysisFailed_ = true;
        deepSummary_.reset();
        deepAnalysisFailure_ = flowFailure(AIDiagnostics::Reason::invalidVerdicts);
        (void)persistDeepSession();
        endRequest();
        return;
    }

    auto selection = DeepVerdictSelection::of(reply->verdicts, ids);
    // Counted before the moves below empty the selection.
    const auto verdictCount = static_cast<std::int64_t>(selection.verdicts.size());
    const auto lockedCount = static_cast<std::int64_t>(selection.locked.size());
    const int cleanable = selection.cleanableCount;
    const int confirm = selection.confirmCount;
    deepVerdicts_ = std::move(selection.verdicts);
    deepSummary_ = std::move(reply->summary);
    // Set before persisting, which starts from a copy of this session. Failed analyses leave the
    // earlier time in place.
    if (deepSession_) deepSession_->generatedAt = context_.now();
    deepAnalysisFailed_ = false;
    deepAnalysisFailure_.reset();
    // Must come before the two steps that follow: the figures are read from the review's new
    // selection, and the stored session copies its excluded and locked ids.
    peers_.review->setDeepSelection(std::move(selection.locked), std::move(selection.excluded));

    peers_.scan->recordDeepReportFigures(peers_.review->deepSelectedSize());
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

void DeepReportState::retryDeepAnalysis() {
    const auto items = peers_.review->deepItems();
    // Nothing to retry outside the deep mode or without items, and a report already under way is
    // left to finish.
    if (peers_.navigation->cleanMode() != CleanMode::deep || items.empty() || deepAnalysisPending_) return;
    deepVerdicts_.clear();
    deepSummary_.reset();
    // Without verdicts no item may stay chosen: all are excluded and none locked until
    // finishDeepAnalysis sets the selection from the new verdicts. If the retry fails, they stay
    // excluded.
    std::unordered_set<Uuid> excluded;
    for (const auto& item : items) excluded.insert(item.id);
    peers_.review->setDeepSelection({}, std::move(excluded));
    deepAnalysisFailed_ = false;
    deepAnalysisPending_ = true;
    deepAnalysisFailure_.reset();
    emit deepAnalysisChanged();
    requestDeepAnalysis(LocalizationManager::currentCode());
}

void DeepReportState::resumeSavedDeepReport() {
    auto& nav = *peers_.navigation;
    if (nav.diskWorkInProgress() || !deepSession_ || deepSession_->items.empty()) return;
    // A reply still under way would otherwise overwrite the restored verdicts and selection.
    ++aiExplanationGeneration_;
    resetAIStop();
    peers_.followUp->resetDeepConversation();
    nav.setCleanMode(CleanMode::deep);

    // A value copy, so that the record stays whole if deepSession_ is replaced, as
    // prepareDeepSession does, while the peers below are being filled.
    const DeepSession record = *deepSession_;
    ScanGroup group{GroupKind::deepAnalysis, {}};
    for (const auto& entry : record.items) group.items.push_back(entry.restored());
    // The excluded ids go before the locked ones here, the reverse of setDeepSelection. Both
    // arguments have the same type, so a swap would compile and go unnoticed.
    peers_.review->restoreDeepResult({std::move(group)},
                                     std::unordered_set<Uuid>(record.excluded.begin(), record.excluded.end()),
                                     std::unordered_set<Uuid>(record.locked.begin(), record.locked.end()));
    peers_.clean->clearResult();
    deepVerdicts_ = record.verdicts;
    deepSummary_ = record.summary;
    peers_.followUp->restoreFrom(record);

    restoredDeepReport_ = true;
    peers_.review->setCurrentDiskScanID(record.id);
    nav.setDiskOverviewVisible(false);
    // A summary outweighs a stored failure: a record with both opens as a report, one with only a
    // failure opens as failed, and one with neither opens as not failed.
    deepAnalysisFailed_ = !record.summary && record.failure.has_value();
    deepAnalysisFailure_ = record.failure;
    deepAnalysisPending_ = false;
    emit deepAnalysisChanged();
    emit deepSessionChanged();
    // The diagnosis is shown after the review, the verdicts and the flags are filled, so that it
    // does not open on the former state.
    nav.setNav(NavSection::smartScan);
    nav.setFlow(ScanFlow::diagnosis());
    peers_.fda->recheckFDABlocked();
}

void DeepReportState::backToDeepReport() {
    auto& nav = *peers_.navigation;
    // Looks at the session's own summary: a deep scan whose report has not yet succeeded gives
    // nothing to go back to.
    if (nav.cleanMode() != CleanMode::deep || !deepSession_ || !deepSession_->summary) return;
    // The current marks are copied now, while the write itself does not hold up the change of
    // screen.
    persistDeepSessionLater();
    nav.setDeepShowingAnalysis(false);
    nav.setDiskOverviewVisible(false);
    nav.setFlow(ScanFlow::diagnosis());
    nav.setNav(NavSection::smartScan);
    peers_.scan->refreshDiskInfo();
}

// The AI notes on unknown folders.

void DeepReportState::requestAIExplanations(const std::string& languageCode) {
    const std::int64_t generation = ++aiExplanationGeneration_;
    resetAIStop();
    QMetaObject::invokeMethod(
        this, [this, generation, languageCode] { explainUnknownDirectories(generation, languageCode); },
        Qt::QueuedConnection);
}

void DeepReportState::explainUnknownDirectories(std::int64_t generation, const std::string& languageCode) {
    if (generation != aiExplanationGeneration_) return;
    const auto& groups = peers_.review->groups();
    const auto group =
        std::ranges::find_if(groups, [](const ScanGroup& g) { return g.kind == GroupKind::unknownLarge; });
    // Without a group of unknown folders nothing is sent and no id becomes pending.
    if (group == groups.end()) return;
    // Copied, because the group belongs to the review state and may change while the worker and
    // the reply still need the items.
    const std::vector<ScanItem> items = group->items;
    const std::int64_t bytes = group->totalSize();
    const auto started = std::chrono::steady_clock::now();
    AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainStarted,
                                     {{"item_count", static_cast<std::int64_t>(items.size())},
                                      {"bytes", bytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(bytes))}});
    for (const auto& item : items) aiPendingItemIDs_.insert(item.id);
    emit aiNotesChanged();

    InsightsService::RequestContext request;
    request.stop = aiStop_.get_token();
    runQueued(
        &context_.aiPool(), this,
        [provider = engines.insightsProvider, items, languageCode, request] {
            return provider ? provider(items, languageCode, request) : std::optional<InsightsService::Outcome>();
        },
        [this, generation, languageCode, items, started](std::optional<InsightsService::Outcome> reply) {
            // A stale reply leaves the pending ids alone, since the newer request may be waiting
            // for the same folders.
            const bool current = generation == aiExplanationGeneration_;
            const auto itemCount = static_cast<std::int64_t>(items.size());
            const auto dropPending = [&] {
                for (const auto& item : items) aiPendingItemIDs_.erase(item.id);
                emit aiNotesChanged();
            };
            // A missing answer only drops the pending ids and is tracked; unlike the report, the
            // notes have no failure flag.
            if (!reply) {
                if (!current) return;
                AnalyticsTracker::shared().track(
                    AnalyticsEvent::aiExplainCompleted,
                    {{"success", false},
                     {"item_count", itemCount},
                     {"duration", AnalyticsTracker::durationSeconds(secondsSince(started))},
                     {"locked_count", 0}});
                dropPending();
                return;
            }
            if (!current) return;
            // Notes already in the former language are dropped rather than shown among texts in
            // the new one.
            if (languageCode != LocalizationManager::currentCode()) {
                dropPending();
                return;
            }
            std::vector<Uuid> locked;
            for (const auto& v : reply->verdicts) {
                const auto id = Uuid::parse(v.id);
                // An id that does not parse, or a verdict without an identity, gives neither a
                // note nor a lock, though verdict_count below still includes it.
                if (!id || v.identity.empty()) continue;
                // Only the model's words become notes, but a fallback verdict of "not_recommended"
                // still locks its item.
                if (reply->fromModel) aiItemNotes_[*id] = noteText(v);
                if (v.verdict == "not_recommended") locked.push_back(*id);
            }
            peers_.review->lockItems(locked);
            AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainCompleted,
                                             {{"success", true},
                                              {"item_count", itemCount},
                                              {"verdict_count", static_cast<std::int64_t>(reply->verdicts.size())},
                                              {"locked_count", static_cast<std::int64_t>(locked.size())},
                                              {"source", std::string(reply->fromModel ? "llm" : "fallback")},
                                              {"duration", AnalyticsTracker::durationSeconds(secondsSince(started))}});
            dropPending();
        },
        [](const std::string&) { return std::optional<InsightsService::Outcome>(); });
}

// The report on disk: every write runs on the context's write queue from a
// value copy; its outcome comes back on the main thread.

struct DeepReportState::PreparedReport {
    // True only together with a session, so the callers may use the pointer once they have tested
    // this.
    bool write = false;
    bool result = true;  // what persistDeepSession answers when nothing is written
    std::shared_ptr<const DeepSession> session;
};

DeepReportState::PreparedReport DeepReportState::prepareDeepSession() {
    const auto& review = *peers_.review;
    // Outside the deep mode, or without a session or a deep group, there is nothing to store. The
    // default answer then has result true, so callers do not take it for a failure.
    if (peers_.navigation->cleanMode() != CleanMode::deep || !deepSession_) return {};
    if (std::ranges::none_of(review.groups(), [](const ScanGroup& g) { return g.kind == GroupKind::deepAnalysis; }))
        return {};
    DeepSession copy = *deepSession_;
    const auto deep = review.deepItems();
    // A session without items has no scan recorded yet, so there is nothing to compare and it
    // takes the items on screen. Otherwise the ids must match: stored A, B and shown B, A pass,
    // while A, C is refused.
    if (!copy.items.empty()) {
        std::set<Uuid> current;
        for (const auto& item : deep) current.insert(item.id);
        // The stored report lists other folders than the result on screen:
        // writing it would pair this result with another scan's verdicts.
        if (idsOf(copy.items) != current) return {false, false, nullptr};
    }
    copy.items.clear();
    for (const auto& item : deep) copy.items.emplace_back(item);
    copy.verdicts = deepVerdicts_;
    copy.summary = deepSummary_;
    copy.failure = deepAnalysisFailure_;
    copy.excluded = sorted(review.excludedItemIDs());
    copy.locked = sorted(review.lockedItemIDs());
    // The follow-up state adds its part last, while the copy is still private to this call.
    peers_.followUp->writeInto(copy);

    // Published before the write, so the screens show the new content even
    // when the write fails.
    deepSession_ = copy;
    emit deepSessionChanged();
    // The write gets a constant copy of its own, so later changes to deepSession_ cannot reach a
    // save in progress.
    return {true, true, std::make_shared<const DeepSession>(std::move(copy))};
}

// Waits for the disk. False means either a failed save, which also raises the storage error, or a
// report that lists other folders, which does not.
bool DeepReportState::persistDeepSession() {
    PreparedReport prepared = prepareDeepSession();
    if (!prepared.write) return prepared.result;
    const bool ok = writeDeepSessionNow(*prepared.session);
    applyReportWrite(*prepared.session, ok);
    return ok;
}

bool DeepReportState::writeDeepSessionNow(const DeepSession& session) {
    // Taking a number overtakes the background writes still waiting: if number 7 is queued and
    // this takes 8, number 7 later finds 8 and skips its save.
    const std::int64_t sequence = ++reportWriteSequence_;
    latestReportWrite_->store(sequence);
    // Queued behind every earlier write and waited for: the callers of this
    // form (a new deep scan, the deep plan, a follow-up question) must not
    // go on without the report on disk, and an older copy still in the queue
    // can never land after this one (it sees it was overtaken and skips).
    QFuture<bool> write = QtConcurrent::run(&context_.writeQueue(), [store = context_.deepSessionStore(), session] {
        return store.save(session).has_value();
    });
    // Holds the calling thread until the save has ended. Recording the outcome is left to the
    // callers, as beginDeepSession and persistDeepSession do it differently.
    return write.result();
}

void DeepReportState::persistDeepSessionLater() {
    // Gathered on the calling thread, where the peers may be read; only the save is put off. With
    // numbers 4, 5 and 6 queued before the first runs, 4 and 5 skip and 6 writes.
    PreparedReport prepared = prepareDeepSession();
    if (!prepared.write) return;
    const std::int64_t sequence = ++reportWriteSequence_;
    latestReportWrite_->store(sequence);
    runQueued(
        &context_.writeQueue(), this,
        [store = context_.deepSessionStore(), session = prepared.session, sequence,
         latest = latestReportWrite_]() -> std::optional<bool> {
            // A burst of toggles writes the file once, with the newest copy.
            if (latest->load() != sequence) return std::nullopt;
            return store.save(*session).has_value();
        },
        [this, session = prepared.session](std::optional<bool> ok) {
            // An empty value means that the write was overtaken: it is neither archived nor an
            // error, and the newer write reports instead. A task that ends in an error answers
            // false and counts as a failed save.
            if (ok) applyReportWrite(*session, *ok);
        },
        [](const std::string&) { return std::optional<bool>(false); });
}

void DeepReportState::applyReportWrite(const DeepSession& written, bool ok) {
    // Returns before the archive, so that the history does not take in a session that was not
    // saved.
    if (!ok) {
        AIDiagnostics::shared().failure(AIDiagnostics::Operation::deepAnalysis, AIDiagnostics::Reason::storageFailed);
        deepStorageError_ = true;
        emit deepStorageErrorChanged();
        return;
    }
    peers_.history->archiveDeepSession(written);
    // A good write clears the error left by an earlier one.
    setStorageError(false);
}

}  // namespace tessary

#include "moc_DeepReportState.cpp"
