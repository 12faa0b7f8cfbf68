#include "core/clean/DiskCleanExecution.h"

#include <mutex>
#include <thread>

#include "core/clean/CleanExecutionPlan.h"
#include "core/clean/DiskCleanWorker.h"
#include "core/support/ClampedSum.h"

namespace tessary::DiskCleanExecution {

std::vector<DiskCleanOutcome> run(std::span<const ScanItem> items, const AdminCleaner::Roots& roots,
                                  const AdminScriptRunner& runner, const CleanServices& services,
                                  const ProgressHandler& onProgress, std::stop_token stop) {
    std::vector<DiskCleanOutcome> slots(items.size());
    std::mutex lock;
    Progress progress;
    progress.total = items.size();

    auto store = [&](std::size_t index, DiskCleanOutcome outcome) {
        ++progress.completed;
        if (outcome.record) progress.freedBytes = clampedSum(progress.freedBytes, outcome.record->size);
        slots[index] = std::move(outcome);
        if (onProgress) onProgress(progress);
    };

    const auto adminIndices = CleanExecutionPlan::adminIndices(items);
    if (!adminIndices.empty() && !stop.stop_requested()) {
        std::vector<ScanItem> adminItems;
        for (std::size_t i : adminIndices) adminItems.push_back(items[i]);
        auto outcomes = AdminCleaner::clean(adminItems, roots, runner, services);
        std::lock_guard guard(lock);
        for (std::size_t k = 0; k < adminIndices.size(); ++k) store(adminIndices[k], std::move(outcomes[k]));
    }

    for (const auto& wave : CleanExecutionPlan::waves(items, 3)) {
        if (stop.stop_requested()) break;
        {
            std::lock_guard guard(lock);
            progress.running.clear();
            for (std::size_t i : wave) progress.running.push_back(items[i].name);
        }
        std::vector<std::jthread> workers;
        workers.reserve(wave.size());
        for (std::size_t i : wave) {
            workers.emplace_back([&, i] {
                DiskCleanOutcome outcome = DiskCleanWorker::clean(items[i], services);
                std::lock_guard guard(lock);
                // Names are unique enough for the live list; drop the first match.
                for (auto it = progress.running.begin(); it != progress.running.end(); ++it) {
                    if (*it == items[i].name) {
                        progress.running.erase(it);
                        break;
                    }
                }
                store(i, std::move(outcome));
            });
        }
    }
    return slots;
}

}  // namespace tessary::DiskCleanExecution
