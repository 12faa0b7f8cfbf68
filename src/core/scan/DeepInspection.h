#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>

#include "core/model/ScanItem.h"
#include "core/scan/ScanOrderings.h"

namespace tessary::ScanEngine {

// How far one inspection may go.
struct InspectionLimits {
    int limit = 24;                     // items returned (never more than 31)
    std::int64_t entryLimit = 400'000;  // entries walked
    std::chrono::duration<double> timeLimit{25.0};
};

// Looks inside one folder of the deep report for a follow-up question: one
// walk of its tree, bounded by entries, time and the stop token, measuring
// the folder and its sub-folders down to three levels (a file with several
// hard links once, nothing on another mounted file system); the largest
// sub-folders come back as items with their own evidence, their parent and
// their on-disk identity. Whatever stops the walk early (a limit, an error,
// cancellation) leaves `complete` false and makes every item read-only, so
// nothing measured from a partial walk can be cleaned. Runs on the calling
// thread; never fails (an unusable folder gives the empty inspection).
[[nodiscard]] DeepDirectoryInspection inspectDeepDirectory(const ScanItem& item, const std::filesystem::path& home,
                                                           const InspectionLimits& limits = {},
                                                           std::stop_token stop = {});

}  // namespace tessary::ScanEngine
