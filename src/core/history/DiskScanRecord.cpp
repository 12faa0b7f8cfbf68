/*
 * Derives values from one scan record and converts it to and from JSON, the form in which the
 * history store keeps each record file.
 */
#include "core/history/DiskScanRecord.h"
#include "core/support/ClampedSum.h"

namespace tessary {

std::vector<ScanItem> DiskScanRecord::items() const {
    std::vector<ScanItem> out;
    for (const auto& g : groups) out.insert(out.end(), g.items.begin(), g.items.end());
    return out;
}

std::int64_t DiskScanRecord::scannedBytes() const {
    std::int64_t sum = 0;
    // Added through clampedSum, because plain signed addition has undefined behaviour on overflow.
    for (const auto& g : groups)
        for (const auto& i : g.items) sum = clampedSum(sum, i.size);
    return sum;
}

// The store sorts and prunes by this value, so a record with neither time counts as oldest.
std::optional<Date> DiskScanRecord::date() const {
    if (scannedAt) return scannedAt;
    if (deepSession) return deepSession->generatedAt;
    return std::nullopt;
}

bool DiskScanRecord::analysisComplete() const {
    if (mode == Mode::quick) return true;
    return deepSession && deepSession->summary.has_value();
}

Json::Value toJson(const DiskScanRecord& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", r.id);
    Json::put(j, "mode", r.mode);
    Json::putOpt(j, "scannedAt", r.scannedAt);
    Json::put(j, "groups", r.groups);
    Json::putOpt(j, "deepSession", r.deepSession);
    Json::put(j, "language", r.language);
    return j;
}

// Keys must match toJson; renaming a required one makes stored record files read as damaged, and
// the next upsert sets them aside.
void fromJson(const Json::Value& j, DiskScanRecord& r) {
    Json::req(j, "id", r.id);
    Json::req(j, "mode", r.mode);
    Json::opt(j, "scannedAt", r.scannedAt);
    Json::req(j, "groups", r.groups);
    Json::opt(j, "deepSession", r.deepSession);
    Json::req(j, "language", r.language);
}

}  // namespace tessary
