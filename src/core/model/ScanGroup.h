#pragma once

#include <cstdint>
#include <vector>

#include "core/model/GroupKind.h"
#include "core/model/ScanItem.h"
#include "core/support/JsonFwd.h"

namespace tessary {

// The findings of one kind, in the order the producer gave. Its identity is
// its kind. JSON: "kind" (raw value) and "items", both required.
struct ScanGroup {
    GroupKind kind = GroupKind::systemCache;
    std::vector<ScanItem> items{};

    GroupKind id() const { return kind; }
    std::int64_t totalSize() const;  // 0 for no items
    std::int64_t fileCount() const;

    bool operator==(const ScanGroup&) const = default;
};

Json::Value toJson(const ScanGroup& g);
void fromJson(const Json::Value& j, ScanGroup& g);

}  // namespace tessary
