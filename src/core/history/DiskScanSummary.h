#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/history/DiskScanRecord.h"

namespace tessary {

// The light row of one remembered scan, as the list of earlier scans shows
// it. A plain value; equal when all seven fields are.
struct DiskScanSummary {
    std::string id;
    DiskScanRecord::Mode mode = DiskScanRecord::Mode::quick;
    std::optional<Date> scannedAt;
    std::optional<Date> generatedAt;  // the report's, when the record has one
    std::int64_t itemCount = 0;
    std::int64_t scannedBytes = 0;  // sum of the groups' total sizes
    bool analysisComplete = false;

    static DiskScanSummary from(const DiskScanRecord& record);

    // scannedAt, else generatedAt.
    std::optional<Date> date() const { return scannedAt ? scannedAt : generatedAt; }

    bool operator==(const DiskScanSummary&) const = default;
};

// The stored form, for the developer tool: the fields by name, absent times
// left out.
Json::Value toJson(const DiskScanSummary& summary);
void fromJson(const Json::Value& j, DiskScanSummary& summary);

}  // namespace tessary
