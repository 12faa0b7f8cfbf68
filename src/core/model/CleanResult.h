#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CleanFailure.h"
#include "core/model/CleanRecordItem.h"
#include "core/model/ScanItem.h"

namespace tessary {

// The outcome of one disk cleanup, built by the application state and shown
// on the done screen. Not persisted (the history record is).
struct CleanResult {
    std::int64_t freedBytes = 0;
    std::int64_t fileCount = 0;
    double duration = 0;  // seconds
    std::vector<ScanItem> cleanedItems{};
    std::int64_t failedCount = 0;
    std::vector<CleanFailure> failures{};
    std::vector<CleanRecordItem> records{};

    // The text key and its text arguments that describe a duration: whole
    // seconds (halves away from zero, at least 1) under "done.durationSec",
    // or from 60 s on minutes and seconds under "done.durationMin".
    struct DurationText {
        std::string key{};
        std::vector<std::string> args{};
        bool operator==(const DurationText&) const = default;
    };
    static DurationText durationTextFor(double seconds);

    // The localized text of durationTextFor(duration).
    std::string durationText() const;

    bool operator==(const CleanResult&) const = default;
};

}  // namespace tessary
