/*
 * Decides whether a finding starts selected, and converts findings to and from JSON and to a hash.
 * The id stays out of the JSON, so reading makes a new identity and the hash has to add the id
 * itself.
 */
#include "core/model/ScanItem.h"

#include "core/support/Json.h"

namespace tessary {

bool ScanItem::selectedByDefault() const {
    // An empty optional compares unequal to any value, so a missing cost passes the last test. An
    // item with default fields is therefore selected, and setting readOnly alone deselects it.
    return !readOnly && recommend && !preExcluded && cost != CostTag::irrecoverable;
}

// Keys written with put are read with req in fromJson, and putOpt pairs with opt; changing one
// side alone can make stored items unreadable.
Json::Value toJson(const ScanItem& item) {
    Json::Value j = Json::Value::object();
    Json::put(j, "url", item.url);
    Json::put(j, "name", item.name);
    Json::put(j, "detail", item.detail);
    Json::put(j, "size", item.size);
    Json::put(j, "fileCount", item.fileCount);
    Json::put(j, "extraURLs", item.extraURLs);
    Json::putOpt(j, "runtimeID", item.runtimeID);
    Json::putOpt(j, "deviceID", item.deviceID);
    Json::putOpt(j, "section", item.section);
    Json::putOpt(j, "cost", item.cost);
    Json::put(j, "preExcluded", item.preExcluded);
    Json::put(j, "recommend", item.recommend);
    Json::put(j, "readOnly", item.readOnly);
    Json::put(j, "permanentDelete", item.permanentDelete);
    Json::putOpt(j, "modifiedDate", item.modifiedDate);
    Json::putOpt(j, "evidence", item.evidence);
    Json::putOpt(j, "leftoverEvidence", item.leftoverEvidence);
    Json::putOpt(j, "runningGuard", item.runningGuard);
    Json::putOpt(j, "keepRoot", item.keepRoot);
    Json::putOpt(j, "keepChildren", item.keepChildren);
    Json::putOpt(j, "adminCleanup", item.adminCleanup);
    Json::putOpt(j, "launchItemCheck", item.launchItemCheck);
    Json::putOpt(j, "keptURL", item.keptURL);
    return j;
}

void fromJson(const Json::Value& j, ScanItem& item) {
    ScanItem out;  // a fresh id: ids are never read back
    Json::req(j, "url", out.url);
    Json::req(j, "name", out.name);
    Json::req(j, "detail", out.detail);
    Json::req(j, "size", out.size);
    Json::req(j, "fileCount", out.fileCount);
    Json::req(j, "extraURLs", out.extraURLs);
    Json::opt(j, "runtimeID", out.runtimeID);
    Json::opt(j, "deviceID", out.deviceID);
    Json::opt(j, "section", out.section);
    Json::opt(j, "cost", out.cost);
    Json::req(j, "preExcluded", out.preExcluded);
    Json::req(j, "recommend", out.recommend);
    Json::req(j, "readOnly", out.readOnly);
    Json::req(j, "permanentDelete", out.permanentDelete);
    Json::opt(j, "modifiedDate", out.modifiedDate);
    Json::opt(j, "evidence", out.evidence);
    Json::opt(j, "leftoverEvidence", out.leftoverEvidence);
    Json::opt(j, "runningGuard", out.runningGuard);
    Json::opt(j, "keepRoot", out.keepRoot);
    Json::opt(j, "keepChildren", out.keepChildren);
    Json::opt(j, "adminCleanup", out.adminCleanup);
    Json::opt(j, "launchItemCheck", out.launchItemCheck);
    Json::opt(j, "keptURL", out.keptURL);
    // The caller's item is replaced only after all the reads have returned: an exception from one
    // of them leaves it untouched, and no old value survives where an optional key is absent.
    item = std::move(out);
}

}  // namespace tessary

std::size_t std::hash<tessary::ScanItem>::operator()(const tessary::ScanItem& v) const {
    // Multiplying by a large odd constant spreads the id's hash over the high bits before it is
    // mixed with the content's hash.
    return tessary::Json::hashOf(v) ^ (std::hash<tessary::Uuid>{}(v.id) * 0x9E3779B97F4A7C15ull);
}
