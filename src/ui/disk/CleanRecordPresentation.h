#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CleanRecord.h"
#include "core/model/CleanRecordKind.h"
#include "core/model/CleanupOutcomeState.h"

namespace tessary {

// How every screen that lists cleanup records judges one: the disk-cleanup
// home's history rows and the cleanup-history sheet use these and nothing
// else, so the same record never reads differently on the two.
namespace CleanRecordPresentation {

// failedCount when the record has it (even 0), else the number of listed
// failures (records written before the count existed), else 0.
std::int64_t issueCount(const CleanRecord& record);
bool hasIssues(const CleanRecord& record);

// The outcome from the processed count (displayItemCount) and issueCount.
CleanupOutcomeState outcome(const CleanRecord& record);

// The title's key: the tool's title when the record names its tool (for
// the video tools the one that ran: compress, crop or repair), otherwise the
// record's own title (no changes, uninstall, completed).
std::string titleKey(const CleanRecord& record);

// The result word of the history's result column: issues, done or nothing.
std::string resultKey(const CleanRecord& record);

// The change in space a record made: what left the disk, or how much larger
// its files became ("2 MB larger"), never a freed 0 for a growth; then what
// went to the Trash ("134 MB in the Trash"), which is not freed.
std::string sizeText(const CleanRecord& record);
// For a file that took an original's place: which original, and where it
// went ("Took the place of ~/a.jpg, which went to the Trash"); empty else.
std::string originalText(const CleanRecordItem& item);

// An item's path with the home folder as "~".
std::string itemPath(const CleanRecordItem& item);
// An item's size; a file that took its original's place shows both
// ("3 MB → 2 MB").
std::string itemSizeText(const CleanRecordItem& item);
// Why a failure was left: the tool's own words when it gave them, else the
// reason's text.
std::string failureText(const CleanFailure& failure);

// The tool a record belongs to for filtering: its kind, or for older
// records disk when it is a disk cleanup and uninstall otherwise.
CleanRecordKind effectiveKind(const CleanRecord& record);

// The second line of a disk-cleanup home row: the first two item names
// joined by the list separator (" · +N" for the rest), else the first
// failure's name, else the summary-only text.
std::string detailText(const CleanRecord& record);

// The records the cleanup-history sheet lists for its filters.
struct Filter {
    std::optional<Uuid> recordID;
    std::optional<CleanRecordKind> kind;
    bool issuesOnly = false;
};
std::vector<CleanRecord> visibleRecords(const std::vector<CleanRecord>& records, const Filter& filter);

}  // namespace CleanRecordPresentation
}  // namespace tessary
