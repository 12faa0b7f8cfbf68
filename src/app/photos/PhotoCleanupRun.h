#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/photos/PhotoCleanupPlan.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/model/CleanRecordItem.h"

namespace tessary {

// One execution of a Photos cleanup plan: its steps, the step under way and
// the sums so far. Owned by the state that runs it, on the main thread; each
// step runs on the pool through perform().
struct PhotoCleanupRun {
    std::vector<PhotoActionGroup> groups;
    VideoQuality quality = VideoQuality::hd720;
    std::size_t next = 0;
    std::chrono::system_clock::time_point startedAt;
    std::chrono::steady_clock::time_point started;
    PhotoCleanResult totals;
    // The copies the steps made, by the identifier of their original.
    std::map<std::string, PhotoMadeCopy> copies;

    // Every identifier the plan acts on.
    std::vector<std::string> plannedIds() const;
    // Adds a step's failures to the totals under their files' names as the
    // scan listed them (an asset no category lists keeps its identifier).
    void name(std::vector<PhotoCleanFailure> failures, const std::vector<PhotoCategoryResult>& categories);
    // The history's items: each planned asset in `gone` under its file in
    // `library`, a deleted one as moved to the Trash, a replaced one as its
    // copy with the original it replaced, which went to the Trash.
    std::vector<CleanRecordItem> recordItems(const std::vector<PhotoCategoryResult>& categories,
                                             const std::set<std::string>& gone,
                                             const std::filesystem::path& library) const;

    // pool: one step through the engine that does its action; an engine
    // that is missing fails every identifier of the step.
    static PhotoCleanOutcome perform(const PhotoCleanupState::Engines& engines, const PhotoActionGroup& group,
                                     int videoLanes, const PhotoCleanupState::VideoProgress& progress,
                                     std::stop_token stop);
};

}  // namespace tessary
