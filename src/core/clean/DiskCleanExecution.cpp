/*
 * Carries a confirmed cleanup from a list of items to the entry kept in the history. The run fills
 * one outcome slot per item, first from the single privileged script and then wave by wave from
 * worker threads. The slots are then added up into a result, and the result is turned into a
 * record. One mutex guards the slots and the progress while threads work, and the callbacks run
 * under it too.
 */
#include "core/clean/DiskCleanExecution.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/clean/CleanExecutionPlan.h"
#include "core/clean/DiskCleanWorker.h"
#include "core/support/ClampedSum.h"

namespace tessary::DiskCleanExecution {

std::vector<DiskCleanOutcome> run(std::span<const ScanItem> items, const AdminCleaner::Roots& roots,
                                  const AdminScriptRunner& runner, const CleanServices& services,
                                  const ProgressHandler& onProgress, std::stop_token stop, const Observer& observer) {
    std::vector<DiskCleanOutcome> slots(items.size());
    std::mutex lock;
    Progress progress;
    // Counts repeats and items that a stop leaves out, so `completed` can end below `total`.
    progress.total = items.size();

    // The caller must hold `lock`. The observer sees the outcome before it is moved into its slot,
    // because the move empties it. A slow callback holds up the other workers of the wave when
    // they come to store.
    auto store = [&](std::size_t index, DiskCleanOutcome outcome) {
        ++progress.completed;
        if (outcome.record) progress.freedBytes = clampedSum(progress.freedBytes, outcome.record->size);
        if (observer.onOutcome) observer.onOutcome(index, outcome);
        slots[index] = std::move(outcome);
        if (onProgress) onProgress(progress);
    };

    const auto adminIndices = CleanExecutionPlan::adminIndices(items);
    if (!adminIndices.empty() && !stop.stop_requested()) {
        {
            std::lock_guard guard(lock);
            progress.active = adminIndices;
            progress.awaitingAuthorization = true;
            if (observer.onStep) observer.onStep(progress);
        }
        std::vector<ScanItem> adminItems;
        for (std::size_t i : adminIndices) adminItems.push_back(items[i]);
        // One script, so one authorization prompt for the whole cleanup.
        auto outcomes = AdminCleaner::clean(adminItems, roots, runner, services);
        std::lock_guard guard(lock);
        progress.active.clear();
        // The outcomes follow the order of `adminItems`, so k leads back through `adminIndices`:
        // with administrator items at positions 1 and 4, outcomes[1] goes to slot 4. If fewer
        // outcomes come back, the remaining slots stay empty.
        for (std::size_t k = 0; k < adminIndices.size() && k < outcomes.size(); ++k)
            store(adminIndices[k], std::move(outcomes[k]));
        progress.awaitingAuthorization = false;
    }

    for (const auto& wave : CleanExecutionPlan::waves(items, 3)) {
        if (stop.stop_requested()) break;
        {
            std::lock_guard guard(lock);
            progress.running.clear();
            for (std::size_t i : wave) progress.running.push_back(items[i].name);
            progress.active.assign(wave.begin(), wave.end());
            if (observer.onStep) observer.onStep(progress);
        }
        // The threads join when this vector is destroyed at the end of the loop body. The next
        // wave therefore starts only after this one is stored, and the locals captured by
        // reference outlive the threads.
        std::vector<std::jthread> workers;
        workers.reserve(wave.size());
        for (std::size_t i : wave) {
            workers.emplace_back([&, i] {
                // Runs outside the lock; under it the items of a wave would be cleaned one after
                // another.
                DiskCleanOutcome outcome = DiskCleanWorker::clean(items[i], services);
                std::lock_guard guard(lock);
                // Names are unique enough for the live list; drop the first match.
                for (auto it = progress.running.begin(); it != progress.running.end(); ++it) {
                    if (*it == items[i].name) {
                        progress.running.erase(it);
                        break;
                    }
                }
                std::erase(progress.active, i);
                store(i, std::move(outcome));
            });
        }
    }
    return slots;
}

CleanResult resultOf(std::span<const ScanItem> items, std::span<const std::optional<DiskCleanOutcome>> outcomes,
                     double duration) {
    CleanResult result;
    for (std::size_t i = 0; i < items.size() && i < outcomes.size(); ++i) {
        if (!outcomes[i]) continue;
        const DiskCleanOutcome& outcome = *outcomes[i];
        if (outcome.record) {
            result.fileCount = clampedSum(result.fileCount, outcome.record->fileCount.value_or(items[i].fileCount));
            result.freedBytes = clampedSum(result.freedBytes, outcome.record->size);
            result.cleanedItems.push_back(items[i]);
            result.records.push_back(*outcome.record);
        }
        // Not an alternative to the record: a partly removed item enters both lists. One item
        // removed, one partly removed and one refused give two records and two failures.
        if (outcome.failure) result.failures.push_back(*outcome.failure);
    }
    result.failedCount = static_cast<std::int64_t>(result.failures.size());
    result.duration = duration;
    return result;
}

CleanRecord recordOf(const CleanResult& result, Date start, const std::optional<std::string>& scanID) {
    CleanRecord record;
    record.date = start;
    record.freedBytes = result.freedBytes;
    record.fileCount = result.fileCount;
    record.duration = result.duration;
    record.items = result.records;
    record.kind = CleanRecordKind::disk;
    // Counts records, so a partly removed item is included here and in `failedCount` as well.
    record.itemCount = static_cast<std::int64_t>(result.records.size());
    record.sourceScanID = scanID;
    record.failedCount = result.failedCount;
    record.failures = result.failures;
    return record;
}

}  // namespace tessary::DiskCleanExecution
