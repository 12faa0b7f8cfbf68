#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CleanFailure.h"
#include "core/model/CleanRecordItem.h"
#include "core/model/CleanRecordKind.h"
#include "core/support/JsonFwd.h"
#include "core/support/Uuid.h"

namespace tessary {

// One finished cleanup of any tool, as the shared cleanup history keeps it.
// The history store (with the cleaners) reads and writes a list of them.
//
// JSON: "id", "date", "freedBytes", "fileCount", "duration", "items"
// required; "kind", "itemCount", "sourceScanID", "failedCount", "failures",
// "tool" and "trashedBytes" written only when present (records of older
// files lack them).
struct CleanRecord {
    Uuid id = Uuid::random();
    Date date{};
    // What the cleanup freed. Records that tell `trashedBytes` count here
    // only what left the disk; older ones also counted what went to the Trash.
    std::int64_t freedBytes = 0;
    std::int64_t fileCount = 0;
    double duration = 0;
    std::vector<CleanRecordItem> items{};
    std::optional<CleanRecordKind> kind{};
    std::optional<std::int64_t> itemCount{};
    std::optional<std::string> sourceScanID{};
    std::optional<std::int64_t> failedCount{};
    std::optional<std::vector<CleanFailure>> failures{};
    // Which tool of its kind made the record ("videoCompress", "videoCrop",
    // "videoRepair"); kept as text so that a name this version does not know
    // still reads.
    std::optional<std::string> tool{};
    // What went to the Trash: it still takes its space until the Trash is
    // emptied.
    std::optional<std::int64_t> trashedBytes{};

    // itemCount when present, else the number of items when not zero, else
    // fileCount.
    std::int64_t displayItemCount() const;
    bool hasProcessedItems() const;
    // The bytes moved to the Trash: trashedBytes, or for a record without
    // it the sizes of its items that went to the Trash.
    std::int64_t trashed() const;
    // The bytes that left the disk: freedBytes less, for a record without
    // trashedBytes, what its items moved to the Trash (never below zero
    // for a record that freed something).
    std::int64_t freedFromDisk() const;
    bool isDiskCleanup() const;
    // The localization key of the record's title.
    std::string_view titleKey() const;

    bool operator==(const CleanRecord&) const = default;
};

Json::Value toJson(const CleanRecord& r);
void fromJson(const Json::Value& j, CleanRecord& r);

}  // namespace tessary
