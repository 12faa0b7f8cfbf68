/*
 * Derives what the history shows about a cleanup from records that may lack the newer optional
 * fields. An explicit field such as itemCount, kind or trashedBytes wins when present; otherwise
 * the answer is worked out from the items or the plain counters. The title depends on whether
 * anything was processed, and the freed figure on what was trashed.
 */
#include "core/model/CleanRecord.h"

#include "core/support/ClampedSum.h"
#include "core/support/Json.h"

#include <algorithm>

namespace tessary {
namespace {

// True for an empty list as well, so callers test for empty items themselves.
bool allUninstall(const std::vector<CleanRecordItem>& items) {
    return std::ranges::all_of(items, [](const CleanRecordItem& i) { return i.method == "uninstall"; });
}

}  // namespace

std::int64_t CleanRecord::displayItemCount() const {
    if (itemCount) return *itemCount;
    if (!items.empty()) return static_cast<std::int64_t>(items.size());
    return fileCount;
}

bool CleanRecord::hasProcessedItems() const {
    // A stored itemCount of 0 does not settle it: a record that still freed bytes counts as
    // processed.
    if (itemCount) return *itemCount > 0 || freedBytes > 0;
    if (!items.empty()) return true;
    return fileCount > 0 || freedBytes > 0;
}

std::int64_t CleanRecord::trashed() const {
    if (trashedBytes) return *trashedBytes;
    std::int64_t sum = 0;
    // An item matching both tests is added once, and a negative size counts as 0, so it cannot
    // lower the sum.
    for (const auto& i : items)
        if (i.method == "trash" || i.went == "trash") sum = clampedSum(sum, std::max<std::int64_t>(0, i.size));
    return sum;
}

std::int64_t CleanRecord::freedFromDisk() const {
    // With trashedBytes present, freedBytes already leaves out the Trash, and subtracting again
    // would count it twice. Otherwise 100 freed with 30 trashed gives 70, and with 130 trashed
    // gives 0.
    if (trashedBytes || freedBytes <= 0) return freedBytes;
    return std::max<std::int64_t>(0, freedBytes - trashed());
}

bool CleanRecord::isDiskCleanup() const {
    if (kind) return *kind == CleanRecordKind::disk;
    // Without a kind, one item of another method is enough to make a mixed list a disk cleanup.
    return items.empty() || !allUninstall(items);
}

std::string_view CleanRecord::titleKey() const {
    // Tested before the kind, so a record of any tool that processed nothing gets the "no changes"
    // title.
    if (!hasProcessedItems()) return "home.history.noChanges";
    // The qualifier is needed because the member titleKey hides the free function of that name.
    if (kind) return tessary::titleKey(*kind);
    if (!items.empty() && allUninstall(items)) return "nav.uninstall";
    return "home.history.completed";
}

Json::Value toJson(const CleanRecord& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", r.id);
    Json::put(j, "date", r.date);
    Json::put(j, "freedBytes", r.freedBytes);
    Json::put(j, "fileCount", r.fileCount);
    Json::put(j, "duration", r.duration);
    Json::put(j, "items", r.items);
    Json::putOpt(j, "kind", r.kind);
    Json::putOpt(j, "itemCount", r.itemCount);
    Json::putOpt(j, "sourceScanID", r.sourceScanID);
    Json::putOpt(j, "failedCount", r.failedCount);
    Json::putOpt(j, "failures", r.failures);
    Json::putOpt(j, "tool", r.tool);
    Json::putOpt(j, "trashedBytes", r.trashedBytes);
    return j;
}

void fromJson(const Json::Value& j, CleanRecord& r) {
    Json::req(j, "id", r.id);
    Json::req(j, "date", r.date);
    Json::req(j, "freedBytes", r.freedBytes);
    Json::req(j, "fileCount", r.fileCount);
    Json::req(j, "duration", r.duration);
    Json::req(j, "items", r.items);
    Json::opt(j, "kind", r.kind);
    Json::opt(j, "itemCount", r.itemCount);
    Json::opt(j, "sourceScanID", r.sourceScanID);
    Json::opt(j, "failedCount", r.failedCount);
    Json::opt(j, "failures", r.failures);
    Json::opt(j, "tool", r.tool);
    Json::opt(j, "trashedBytes", r.trashedBytes);
}

}  // namespace tessary
