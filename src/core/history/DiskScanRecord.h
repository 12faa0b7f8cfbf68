#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/insights/DeepSession.h"
#include "core/model/ScanGroup.h"
#include "core/model/ScanItem.h"
#include "core/support/Json.h"

namespace tessary {

// One remembered disk scan, as the scan history keeps it: a quick scan with
// its groups of findings, or a deep scan with its AI report. A plain value.
//
// JSON: "id", "mode" ("quick" or "deep"), "groups" and "language" required;
// "scannedAt" (seconds since 2001) and "deepSession" (the AI report object)
// only when present.
struct DiskScanRecord {
    enum class Mode { quick, deep };

    // The scan's id. A deep record uses its AI report's id; a record
    // imported from the older last-scan snapshot may begin "legacy-quick-".
    std::string id;
    Mode mode = Mode::quick;
    std::optional<Date> scannedAt;  // when the scan finished
    // A quick scan's groups; for a deep scan one deepAnalysis group with the
    // report's folders (restored with their ids).
    std::vector<ScanGroup> groups;
    std::optional<DeepSession> deepSession;  // absent for a quick scan
    std::string language;                    // interface language code when it was made

    // All items of all groups, group by group.
    std::vector<ScanItem> items() const;
    std::int64_t scannedBytes() const;
    // scannedAt, else the report's generatedAt, else nothing.
    std::optional<Date> date() const;
    // Quick: always. Deep: it has a report, and the report a summary.
    bool analysisComplete() const;

    bool operator==(const DiskScanRecord&) const = default;
};

namespace detail {
inline constexpr std::array<Json::EnumName<DiskScanRecord::Mode>, 2> diskScanModeNames{{
    {DiskScanRecord::Mode::quick, "quick"},
    {DiskScanRecord::Mode::deep, "deep"},
}};
}  // namespace detail

constexpr std::span<const Json::EnumName<DiskScanRecord::Mode>> enumNames(DiskScanRecord::Mode) {
    return detail::diskScanModeNames;
}

Json::Value toJson(const DiskScanRecord& record);
void fromJson(const Json::Value& j, DiskScanRecord& record);

}  // namespace tessary
