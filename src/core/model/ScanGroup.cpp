/*
 * Totals a group's findings and converts the group to and from JSON; the totals are recomputed
 * from the items at each call, so they follow changes to the list.
 */
#include "core/model/ScanGroup.h"

#include "core/support/ClampedSum.h"
#include "core/support/Json.h"

namespace tessary {

std::int64_t ScanGroup::totalSize() const {
    std::int64_t sum = 0;
    // Uses clampedSum instead of plain addition because signed overflow is undefined.
    for (const auto& i : items) sum = clampedSum(sum, i.size);
    return sum;
}

std::int64_t ScanGroup::fileCount() const {
    std::int64_t sum = 0;
    for (const auto& i : items) sum = clampedSum(sum, i.fileCount);
    return sum;
}

Json::Value toJson(const ScanGroup& g) {
    Json::Value j = Json::Value::object();
    Json::put(j, "kind", g.kind);
    Json::put(j, "items", g.items);
    return j;
}

void fromJson(const Json::Value& j, ScanGroup& g) {
    Json::req(j, "kind", g.kind);
    Json::req(j, "items", g.items);
}

}  // namespace tessary
