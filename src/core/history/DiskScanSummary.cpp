/*
 * Condenses a full scan record into the small row that upsert returns for each kept record, and
 * converts that row to and from JSON.
 */
#include "core/history/DiskScanSummary.h"
#include "core/support/ClampedSum.h"

namespace tessary {

DiskScanSummary DiskScanSummary::from(const DiskScanRecord& r) {
    DiskScanSummary s;
    s.id = r.id;
    s.mode = r.mode;
    s.scannedAt = r.scannedAt;
    // Kept apart from scannedAt instead of merged, so date() can choose between them later.
    if (r.deepSession) s.generatedAt = r.deepSession->generatedAt;
    // Groups of 3 and 4 items give an itemCount of 7; the bytes come from each group's own total,
    // not item by item as in DiskScanRecord::scannedBytes.
    for (const auto& g : r.groups) {
        s.itemCount += static_cast<std::int64_t>(g.items.size());
        s.scannedBytes = clampedSum(s.scannedBytes, g.totalSize());
    }
    s.analysisComplete = r.analysisComplete();
    return s;
}

Json::Value toJson(const DiskScanSummary& s) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", s.id);
    Json::put(j, "mode", s.mode);
    Json::putOpt(j, "scannedAt", s.scannedAt);
    Json::putOpt(j, "generatedAt", s.generatedAt);
    Json::put(j, "itemCount", s.itemCount);
    Json::put(j, "scannedBytes", s.scannedBytes);
    Json::put(j, "analysisComplete", s.analysisComplete);
    return j;
}

void fromJson(const Json::Value& j, DiskScanSummary& s) {
    Json::req(j, "id", s.id);
    Json::req(j, "mode", s.mode);
    Json::opt(j, "scannedAt", s.scannedAt);
    Json::opt(j, "generatedAt", s.generatedAt);
    Json::req(j, "itemCount", s.itemCount);
    Json::req(j, "scannedBytes", s.scannedBytes);
    Json::req(j, "analysisComplete", s.analysisComplete);
}

}  // namespace tessary
