/*
 * Fetches short notes for the items of the unknownLarge group and rewrites scan texts when the app
 * language changes. A request is queued, run on the pool and applied in a continuation, which
 * stores notes and locks items that are not recommended. It shares aiExplanationGeneration_ and
 * the stop source with the deep report, so starting either kind of request outdates the other. A
 * language change rewrites the texts first, then discards the old notes and asks again.
 */
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <span>

#include "app/AppState.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/i18n/ScanTextRelocalizer.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {
namespace {

// One prefix list for each kind of text given to relocalizeScanText. The cleaning list holds both
// the step and the name prefixes.
const std::vector<std::string> kNamePrefixes = {"item.name.", "time."};
const std::vector<std::string> kDetailPrefixes = {"item.detail.", "item.hint.", "item.date.", "time."};
const std::vector<std::string> kSectionPrefixes = {"item.section."};
const std::vector<std::string> kScanningPrefixes = {"scan.step."};
const std::vector<std::string> kCleaningPrefixes = {"scan.step.", "item.name.", "time."};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// identity · cost · question, each only when present and not empty.
std::string noteText(const InsightsService::ItemVerdict& v) {
    std::string note = v.identity;
    for (const auto& part : {v.cost, v.question}) {
        if (!part || part->empty()) continue;
        // The separator is written before each added part, so a missing one leaves no gap:
        // identity "Cache", no cost and question "Keep it?" give "Cache · Keep it?".
        note += " \u00B7 ";
        note += *part;
    }
    return note;
}

ScanItem relocalized(ScanItem item, GroupKind kind, const std::string& from, const std::string& to) {
    using ScanTextRelocalizer::relocalizeScanText;
    item.name = relocalizeScanText(item.name, from, to, kNamePrefixes);
    // Kept because the next line overwrites the detail, while the backup case below must still
    // read its arguments from the text in the old language.
    const std::string oldDetail = item.detail;
    item.detail = relocalizeScanText(item.detail, from, to, kDetailPrefixes);
    if (item.section) item.section = relocalizeScanText(*item.section, from, to, kSectionPrefixes);
    // The detail contains a formatted date, so it is rebuilt from modifiedDate in the new
    // language, keeping only the first argument of the old text. If no arguments can be read, the
    // result of the general rewrite stays.
    if (kind == GroupKind::deviceBackups && item.modifiedDate) {
        const auto args = ScanTextRelocalizer::localizedArguments(oldDetail, from, "item.detail.deviceBackupFmt");
        if (args && !args->empty()) {
            item.detail = L("item.detail.deviceBackupFmt", args->front(),
                            LDate(*item.modifiedDate, DateStyle::mediumStyle, DateStyle::shortStyle, to));
        }
    }
    // The name contains a month, so it is built anew from the date and replaces the name set
    // above.
    if (kind == GroupKind::mailAttachments && item.modifiedDate) {
        item.name = L(item.readOnly ? "item.name.mailAttachmentsFmt" : "item.name.mailDownloadsFmt",
                      LMonth(*item.modifiedDate, to));
    }
    return item;
}

}  // namespace

std::optional<std::string> AppState::aiNote(const ScanItem& item) const {
    const auto it = aiItemNotes_.find(item.id);
    if (it == aiItemNotes_.end()) return std::nullopt;
    return it->second;
}

bool AppState::isAIPending(const ScanItem& item) const {
    // A note outweighs the pending mark. While a reply is applied, notes are stored before the
    // marks are dropped, and such an item already counts as done.
    return !aiItemNotes_.contains(item.id) && aiPendingItemIDs_.contains(item.id);
}

int AppState::aiPendingCount(const ScanGroup& group) const {
    return static_cast<int>(std::ranges::count_if(group.items, [this](const ScanItem& i) { return isAIPending(i); }));
}

void AppState::requestAIExplanations(const std::string& languageCode) {
    // Raised before queuing, so that of several calls made in a row only the last one reaches the
    // provider.
    const std::int64_t generation = ++aiExplanationGeneration_;
    resetAIStop();
    QMetaObject::invokeMethod(
        this, [this, generation, languageCode] { explainUnknownDirectories(generation, languageCode); },
        Qt::QueuedConnection);
}

void AppState::explainUnknownDirectories(std::int64_t generation, const std::string& languageCode) {
    if (generation != aiExplanationGeneration_) return;
    const auto group =
        std::ranges::find_if(groups_, [](const ScanGroup& g) { return g.kind == GroupKind::unknownLarge; });
    if (group == groups_.end()) return;
    // Copied because groups_ may be replaced before the reply arrives. The continuation uses the
    // same copy to clear exactly the marks set here.
    const std::vector<ScanItem> items = group->items;
    const std::int64_t bytes = group->totalSize();
    const auto started = std::chrono::steady_clock::now();
    AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainStarted,
                                     {{"item_count", static_cast<std::int64_t>(items.size())},
                                      {"bytes", bytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(bytes))}});
    for (const auto& item : items) aiPendingItemIDs_.insert(item.id);
    emit resultChanged();

    InsightsService::RequestContext context;
    context.stop = aiStop_.get_token();
    QtConcurrent::run(&aiPool_, [provider = insightsProvider, items, languageCode, context] {
        // A missing provider gives an empty reply and so ends as an ordinary failure.
        return provider ? provider(items, languageCode, context) : std::optional<InsightsService::Outcome>();
    }).then(this, [this, generation, languageCode, items, started](std::optional<InsightsService::Outcome> reply) {
        const bool current = generation == aiExplanationGeneration_;
        const auto itemCount = static_cast<std::int64_t>(items.size());
        const auto dropPending = [&] {
            for (const auto& item : items) aiPendingItemIDs_.erase(item.id);
            emit resultChanged();
        };
        if (!reply) {
            // An outdated request leaves the pending marks alone, since they may now belong to a
            // newer one.
            if (!current) return;
            AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainCompleted,
                                             {{"success", false},
                                              {"item_count", itemCount},
                                              {"duration", AnalyticsTracker::durationSeconds(secondsSince(started))},
                                              {"locked_count", 0}});
            dropPending();
            return;
        }
        if (!current) return;
        // The notes were written for a language that is no longer shown, so none is stored and
        // only the marks are removed.
        if (languageCode != LocalizationManager::currentCode()) {
            dropPending();
            return;
        }
        int locked = 0;
        for (const auto& v : reply->verdicts) {
            const auto id = Uuid::parse(v.id);
            // Unlike the deep report, a bad verdict is skipped by itself and the rest still apply.
            // With three verdicts, one without identity and one not recommended, verdict_count is
            // 3 and locked_count is 1.
            if (!id || v.identity.empty()) continue;
            // Only the model's text becomes a note, but a fallback reply can still lock items
            // below.
            if (reply->fromModel) aiItemNotes_[*id] = noteText(v);
            if (v.verdict == "not_recommended") {
                lockedItemIDs_.insert(*id);
                excludedItemIDs_.insert(*id);
                ++locked;
            }
        }
        emit selectionChanged();
        AnalyticsTracker::shared().track(AnalyticsEvent::aiExplainCompleted,
                                         {{"success", true},
                                          {"item_count", itemCount},
                                          {"verdict_count", static_cast<std::int64_t>(reply->verdicts.size())},
                                          {"locked_count", locked},
                                          {"source", std::string(reply->fromModel ? "llm" : "fallback")},
                                          {"duration", AnalyticsTracker::durationSeconds(secondsSince(started))}});
        dropPending();
    });
}

void AppState::relocalizeScanContent(const std::string& from, const std::string& to) {
    // A deep report with a session keeps the language it was made in, so none of its texts are
    // touched.
    if ((cleanMode_ == CleanMode::deep && deepSession_) || from == to) return;
    for (auto& group : groups_) {
        for (auto& item : group.items) item = relocalized(std::move(item), group.kind, from, to);
    }
    for (auto& question : questions_) {
        for (auto& item : question.items) item = relocalized(std::move(item), question.kind, from, to);
    }
    emit resultChanged();
    // The progress text is held in the flow and not in the groups, so it is rewritten separately.
    if (flow_.kind() == ScanFlow::Case::scanning) {
        setFlow(
            ScanFlow::scanning(ScanTextRelocalizer::relocalizeScanText(flow_.detail(), from, to, kScanningPrefixes)));
    } else if (flow_.kind() == ScanFlow::Case::cleaning) {
        setFlow(
            ScanFlow::cleaning(ScanTextRelocalizer::relocalizeScanText(flow_.detail(), from, to, kCleaningPrefixes)));
    }
    // Replies in the old language become outdated here. They will not clear their own pending
    // marks any more, which is why the marks are cleared below.
    ++aiExplanationGeneration_;
    aiItemNotes_.clear();
    aiPendingItemIDs_.clear();
    emit resultChanged();
    // Reached in deep mode only without a session. The old verdicts and summary are in the
    // previous language, so they are cleared and the analysis is marked pending before it is
    // requested again.
    if (cleanMode_ == CleanMode::deep && !deepItems().empty()) {
        deepVerdicts_.clear();
        deepSummary_.reset();
        deepAnalysisPending_ = true;
        emit deepChanged();
        requestDeepAnalysis(to);
        return;
    }
    requestAIExplanations(to);
}

}  // namespace tessary
