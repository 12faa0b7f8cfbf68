#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/SessionPeers.h"
#include "core/insights/DeepAnalysisFailure.h"
#include "core/insights/DeepSession.h"
#include "core/insights/InsightsService.h"
#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/ScanGroup.h"

namespace tessary {

class AppContext;

// The AI on a disk result: the deep scan's report (its verdicts, summary and
// failure, kept on disk as the deep session) and the AI notes on the unknown
// large folders of a full result.
//
// Created by the AppSession on the main thread and only touched there. Every
// request runs on the context's AI pool with the state's stop source; its
// reply is applied only under the generation it was started with, and a new
// request stops the older one. The report file is written on the context's
// write queue, the newest queued copy winning.
class DeepReportState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepReportState)

public:
    // Explains or analyses folders: (items, language code, request context)
    // to the reply, nothing when no usable reply came. Runs off the main
    // thread; the context carries the report id header, the failure capture
    // and the stop token.
    using InsightsProvider = std::function<std::optional<InsightsService::Outcome>(
        const std::vector<ScanItem>&, const std::string&, const InsightsService::RequestContext&)>;

    struct Engines {
        InsightsProvider insightsProvider;
        InsightsProvider deepInsightsProvider;
        // Whether an address of the AI service is configured at all; none
        // (the empty function) counts as configured.
        std::function<bool()> serviceConfigured;
    };
    // The AI service at the configured address (the settings' override, else
    // the production address).
    static Engines defaultEngines(const AppContext& context);

    DeepReportState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent = nullptr);
    ~DeepReportState() override;

    Engines engines;

    const std::optional<DeepSession>& deepSession() const { return deepSession_; }
    bool deepStorageError() const { return deepStorageError_; }
    // The window's alert about it was closed; a later failed save raises it again.
    void dismissStorageError() { setStorageError(false); }
    bool restoredDeepReport() const { return restoredDeepReport_; }
    bool deepAnalysisPending() const { return deepAnalysisPending_; }
    bool deepAnalysisFailed() const { return deepAnalysisFailed_; }
    // No address of the AI service is set: the deep analysis cannot start
    // and a failed request cannot succeed on a retry.
    bool aiServiceConfigured() const;
    const std::map<Uuid, DeepAnalysisVerdict>& deepVerdicts() const { return deepVerdicts_; }
    const std::optional<InsightsService::DeepSummary>& deepSummary() const { return deepSummary_; }
    const std::optional<DeepAnalysisFailure>& deepAnalysisFailure() const { return deepAnalysisFailure_; }
    const std::map<Uuid, std::string>& aiItemNotes() const { return aiItemNotes_; }
    const std::unordered_set<Uuid>& aiPendingItemIDs() const { return aiPendingItemIDs_; }
    std::int64_t aiExplanationGeneration() const { return aiExplanationGeneration_; }
    bool hasSavedDeepReport() const;
    std::string deepEntryTitle() const;
    std::optional<std::string> aiNote(const ScanItem& item) const;
    bool isAIPending(const ScanItem& item) const;
    int aiPendingCount(const ScanGroup& group) const;

    void retryDeepAnalysis();
    void resumeSavedDeepReport();
    void backToDeepReport();
    // The report of the current deep scan written to its store; false when
    // nothing could be written (and nothing is written outside deep mode).
    bool persistDeepSession();
    // Queues a write of the report from a copy and returns at once; for the
    // many moments whose callers do not wait for the result (selection
    // toggles, navigation). The newest queued copy wins.
    void persistDeepSessionLater();

    // What the scans, the follow-up and the session start here.
    // Writes the new scan's empty report and makes it current; false (and a
    // storage error) when it could not be written.
    bool beginDeepSession(DeepSession session);
    void resetForScan();
    // Drops the AI notes and stops their request.
    void clearAINotes();
    void clearAnalysis(bool pending);
    // Records the deep scan's folders in the report, saves it and asks the
    // AI about them.
    void analyzeScannedItems(const std::vector<ScanItem>& items, std::chrono::system_clock::time_point scannedAt);
    void reanalyze(const std::string& languageCode);
    void requestAIExplanations(const std::string& languageCode);
    void restoreDeepSession(std::optional<DeepSession> session);
    void stopAIWork();

signals:
    void deepSessionChanged();
    void deepStorageErrorChanged();
    // pending, failed, failure, verdicts, summary
    void deepAnalysisChanged();
    void aiNotesChanged();  // aiItemNotes, aiPendingItemIDs

private:
    struct PreparedReport;
    PreparedReport prepareDeepSession();
    // Queues the write behind every earlier one and waits for it.
    bool writeDeepSessionNow(const DeepSession& session);
    void applyReportWrite(const DeepSession& written, bool ok);
    void setStorageError(bool error);
    void resetAIStop();
    void requestDeepAnalysis(const std::string& languageCode);
    void analyzeDeepCandidates(std::int64_t generation, const std::string& languageCode);
    void finishDeepAnalysis(std::int64_t generation, const std::string& languageCode, std::vector<ScanItem> items,
                            std::chrono::steady_clock::time_point started,
                            std::optional<InsightsService::Outcome> reply, std::optional<DeepAnalysisFailure> captured);
    void failDeepAnalysis(std::optional<InsightsService::Outcome> reply, std::optional<DeepAnalysisFailure> captured,
                          std::int64_t itemCount, std::chrono::steady_clock::time_point started);
    void explainUnknownDirectories(std::int64_t generation, const std::string& languageCode);

    AppContext& context_;
    const SessionPeers& peers_;
    std::optional<DeepSession> deepSession_;
    bool deepStorageError_ = false;
    bool restoredDeepReport_ = false;
    bool deepAnalysisPending_ = false;
    bool deepAnalysisFailed_ = false;
    std::map<Uuid, DeepAnalysisVerdict> deepVerdicts_;
    std::optional<InsightsService::DeepSummary> deepSummary_;
    std::optional<DeepAnalysisFailure> deepAnalysisFailure_;
    std::map<Uuid, std::string> aiItemNotes_;
    std::unordered_set<Uuid> aiPendingItemIDs_;
    // Raised by every report or explanation request and by what makes their
    // replies stale; a reply is applied only under its own value.
    std::int64_t aiExplanationGeneration_ = 0;
    std::stop_source aiStop_;
    // The report writes queued so far; a queued write that a newer one
    // overtook skips its file work.
    std::int64_t reportWriteSequence_ = 0;
    std::shared_ptr<std::atomic<std::int64_t>> latestReportWrite_ = std::make_shared<std::atomic<std::int64_t>>(0);

    // Tests reach what only a restored report sets through it.
    friend struct DeepReportTestAccess;
};

}  // namespace tessary
