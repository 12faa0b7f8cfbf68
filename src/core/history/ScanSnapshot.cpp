/*
 * Maps a ScanSnapshot to JSON and back; both functions must keep the same key strings, or
 * snapshots already saved no longer read back.
 */
#include "core/history/ScanSnapshot.h"

namespace tessary {

Json::Value toJson(const ScanSnapshot& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "groups", v.groups);
    Json::put(j, "takenAt", v.takenAt);
    Json::put(j, "fdaGranted", v.fdaGranted);
    Json::putOpt(j, "quickScan", v.quickScan);
    Json::putOpt(j, "scanID", v.scanID);
    return j;
}

void fromJson(const Json::Value& j, ScanSnapshot& v) {
    Json::req(j, "groups", v.groups);
    Json::req(j, "takenAt", v.takenAt);
    Json::req(j, "fdaGranted", v.fdaGranted);
    // importSnapshot copes with either being unset: no quickScan gives no record, no scanID an id
    // made from takenAt.
    Json::opt(j, "quickScan", v.quickScan);
    Json::opt(j, "scanID", v.scanID);
}

}  // namespace tessary
