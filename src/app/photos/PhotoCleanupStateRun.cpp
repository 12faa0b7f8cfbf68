// The execution of a plan and its record in the history.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <string_view>

#include "app/AppContext.h"
#include "app/QueuedContinuation.h"
#include "app/StateSupport.h"
#include "app/photos/PhotoCleanupRun.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {
namespace {

using Activity = CrashReporter::Activity;

}  // namespace

// Execution.

void PhotoCleanupState::execute() {
    // A second run while one works would act on the same assets again and
    // lower the remembered figure twice.
    if (executing_) return;
    auto groups = buildPlan();
    if (groups.empty()) return;
    auto run = std::make_shared<PhotoCleanupRun>();
    run->quality = videoQuality_;
    std::int64_t ids = 0;
    for (const auto& g : groups) ids += std::int64_t(g.ids.size());
    const std::int64_t estimated = PhotoCleanupPlan::estimatedTotal(groups);
    run->groups = std::move(groups);
    const AnalyticsParameters parameters = {{"item_count", ids},
                                            {"category_count", std::int64_t(run->groups.size())},
                                            {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(estimated))}};
    track(AnalyticsEvent::photoCleanupRequested, parameters);
    setFlow(PhotoFlow::cleaning);
    run->startedAt = engines.now ? engines.now() : std::chrono::system_clock::now();
    run->started = std::chrono::steady_clock::now();
    track(AnalyticsEvent::photoCleanupStarted, parameters);
    setProgressDetail({});
    setActivity(Activity::photoClean, true);
    // A stop asked of an earlier run must not end this one.
    if (cleanStop_.stop_requested()) cleanStop_ = std::stop_source();
    executing_ = true;
    stopping_ = false;
    setCleanProgress(std::nullopt);
    runStep(std::move(run));
}

void PhotoCleanupState::stopCleanup() {
    if (!executing_ || stopping_) return;
    stopping_ = true;
    cleanStop_.request_stop();
    emit cleanProgressChanged();
}

void PhotoCleanupState::runStep(std::shared_ptr<PhotoCleanupRun> run) {
    const std::stop_token stop = cleanStop_.get_token();
    if (run->next == run->groups.size() || stop.stop_requested()) {
        // Which planned assets left the library decides what the results
        // still list.
        runQueued(
            &context_.workPool(), this,
            [remaining = engines.remainingAssets, ids = run->plannedIds()] {
                return remaining ? remaining(ids) : std::set<std::string>(ids.begin(), ids.end());
            },
            [this, run](std::set<std::string> remaining) { finishRun(run, std::move(remaining)); },
            // Not knowing what left, the results keep listing every planned asset.
            [ids = run->plannedIds()](const std::string&) { return std::set<std::string>(ids.begin(), ids.end()); });
        return;
    }
    const PhotoActionGroup& group = run->groups[run->next];
    runQueued(
        &context_.workPool(), this,
        [e = engines, group, relay = relay_, stop] {
            const VideoProgress progress = [relay](std::int64_t done, std::int64_t total, double fraction) {
                relay->post([done, total, fraction](PhotoCleanupState& s) {
                    s.setProgressDetail(L("photo.clean.compressingVideo", done, total));
                    s.setCleanProgress(fraction);
                });
            };
            return PhotoCleanupRun::perform(e, group, kVideoConcurrency, progress, stop);
        },
        [this, run](PhotoCleanOutcome outcome) {
            run->totals.freedBytes += outcome.freedBytes;
            run->totals.trashedBytes += outcome.trashedBytes;
            run->copies.merge(outcome.copies);
            run->totals.count += outcome.deletedCount;
            run->totals.failed += outcome.failedCount;
            run->name(outcome.failures, categories_);
            if (stopping_ && (outcome.cancelled || outcome.failedCount > 0)) run->totals.stopped = true;
            ++run->next;
            setCleanProgress(std::nullopt);
            runStep(run);
        },
        // A step that stopped by an error changed an unknown part of its
        // group: it counts as failed, and the run goes on with the next.
        [ids = group.ids](const std::string& error) {
            PhotoCleanOutcome out = PhotoCleanOutcome::allFailed(ids, "photo.failure.unchanged");
            for (auto& failure : out.failures) failure.systemReason = error;
            out.failedCount = std::max<std::int64_t>(out.failedCount, 1);
            return out;
        });
}

void PhotoCleanupState::finishRun(const std::shared_ptr<PhotoCleanupRun>& run, std::set<std::string> remaining) {
    PhotoCleanResult totals = run->totals;
    totals.stopped = totals.stopped || (stopping_ && run->next < run->groups.size());
    setResult(totals);
    std::set<std::string> gone;
    for (const auto& id : run->plannedIds())
        if (!remaining.contains(id)) gone.insert(id);
    if (totals.count > 0) {
        const auto now = engines.now ? engines.now() : std::chrono::system_clock::now();
        // Only what left the disk counts as freed; the files that went to
        // the Trash are named with where they went.
        CleanRecord record{.id = Uuid::random(),
                           .date = run->startedAt,
                           .freedBytes = totals.diskFreedBytes(),
                           .fileCount = totals.count,
                           .duration = std::chrono::duration<double>(now - run->startedAt).count(),
                           .items = run->recordItems(categories_, gone, libraryFolder()),
                           .kind = PhotoCleanupPlan::recordKind(run->groups, run->quality),
                           .itemCount = totals.count,
                           .trashedBytes = totals.trashedBytes};
        if (engines.historyAppender) {
            engines.historyAppender(std::move(record));
            emit historyRecorded();
        }
    }
    // The results keep what the cleanup left: assets that left the library
    // (deleted, or replaced by smaller copies) leave every category.
    if (!gone.empty()) {
        setChoices(PhotoCleanupPlan::withoutAssets(choices_, gone));
        setCategories(PhotoCleanupPlan::withoutAssets(categories_, gone));
    }
    // The remembered figure is what the categories left still offer.
    countFindings(categories_);
    executing_ = false;
    stopping_ = false;
    setCleanProgress(std::nullopt);
    setFlow(PhotoFlow::done);
    const std::string_view outcome = totals.failed == 0 ? "success" : totals.count > 0 ? "partial" : "failed";
    track(AnalyticsEvent::photoCleanupCompleted,
          {{"result", std::string(outcome)},
           {"item_count", totals.count},
           {"failed_count", totals.failed},
           {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(totals.freedBytes))},
           {"duration", AnalyticsTracker::durationSeconds(StateSupport::secondsSince(run->started))}});
    setActivity(Activity::photoClean, false);
}

}  // namespace tessary
