#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/AdminCleanupAction.h"
#include "core/model/AppResidualEvidence.h"
#include "core/model/CostTag.h"
#include "core/model/DirEvidence.h"
#include "core/model/FileUrl.h"
#include "core/model/RunningGuard.h"
#include "core/support/JsonFwd.h"
#include "core/support/Uuid.h"

namespace tessary {

// One cleanable finding. Made by the scanners on background threads and
// handed on as a value; holds data only.
//
// Build it with designated initializers; every field with a default may be
// left out: ScanItem{.url = FileUrl::directory(p), .name = n, .detail = d,
// .size = s, .fileCount = c}. A default-made item has a fresh random id.
//
// JSON: the field names as keys, without "id" (an item read back gets a
// fresh id; a store that must keep identities stores them beside the item).
// url, name, detail, size, fileCount, extraURLs, preExcluded, recommend,
// readOnly and permanentDelete are always written and required; the rest
// are written only when present.
struct ScanItem {
    Uuid id = Uuid::random();
    FileUrl url{};
    std::string name{};
    std::string detail{};
    std::int64_t size = 0;       // bytes that cleaning frees
    std::int64_t fileCount = 0;  // files the finding holds
    std::vector<FileUrl> extraURLs{};
    // A simulator runtime or device: removed through the simulator tool,
    // never by deleting files.
    std::optional<std::string> runtimeID{};
    std::optional<std::string> deviceID{};
    std::optional<std::string> section{};  // sub-heading inside the group
    std::optional<CostTag> cost{};
    bool preExcluded = false;
    bool recommend = true;
    bool readOnly = false;  // shown, never cleaned
    // Copied from the rule entry; stored and compared, decides nothing.
    bool permanentDelete = false;
    std::optional<Date> modifiedDate{};
    std::optional<DirEvidence> evidence{};
    std::optional<AppResidualEvidence> leftoverEvidence{};
    std::optional<RunningGuard> runningGuard{};
    // With keepRoot true and a real directory at url, the cleaner removes
    // the children (except keepChildren) and keeps the directory.
    std::optional<bool> keepRoot{};
    std::optional<std::vector<std::string>> keepChildren{};
    // Cleaned only by the privileged script, with this action.
    std::optional<AdminCleanupAction> adminCleanup{};
    // A launch-item property list found broken; re-checked before removal.
    std::optional<bool> launchItemCheck{};
    // For a duplicate file: the copy that stays. The cleaner deletes the
    // duplicate only while this copy still exists with the same content, so
    // that a cleanup never removes the last copy of a file.
    std::optional<FileUrl> keptURL{};

    // Starts selected: not read-only, recommended, not pre-excluded and not
    // irrecoverable (no cost counts as not irrecoverable).
    bool selectedByDefault() const;

    // All fields, id included: equal content with another id is another item.
    bool operator==(const ScanItem&) const = default;
};

Json::Value toJson(const ScanItem& item);
// Gives `item` a fresh id and the decoded fields.
void fromJson(const Json::Value& j, ScanItem& item);

}  // namespace tessary

// Takes every field: the content (as the JSON form has it) and the id.
template <>
struct std::hash<tessary::ScanItem> {
    std::size_t operator()(const tessary::ScanItem& v) const;
};
