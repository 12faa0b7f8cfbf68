#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/support/JsonFwd.h"

namespace tessary {

// One item that a cleanup removed, as the cleanup history keeps it. Its
// identity is `path` followed directly by `name`.
//
// JSON: "name", "path", "size", "method" required; "fileCount",
// "originalSize", "went", "originalPath" and "originalWent" optional (items
// of older records lack them).
struct CleanRecordItem {
    std::string name{};
    std::string path{};  // path text, or the writer's record text for non-files
    std::int64_t size = 0;
    std::string method{};  // "delete", "containerContents", "runtime", "uninstall", ...
    std::optional<std::int64_t> fileCount{};
    // A file that took its original's place: the original's size, so that
    // the record tells how much smaller (or larger) the file became.
    std::optional<std::int64_t> originalSize{};
    // Where the file named by `path` went: "trash" (moved to the Trash) or
    // "deleted" (deleted for good); none for a file that is still there.
    std::optional<std::string> went{};
    // A file that took an original's place: where the original was, and
    // where it went ("trash" or "deleted").
    std::optional<std::string> originalPath{};
    std::optional<std::string> originalWent{};

    std::string id() const { return path + name; }

    bool operator==(const CleanRecordItem&) const = default;
};

Json::Value toJson(const CleanRecordItem& i);
void fromJson(const Json::Value& j, CleanRecordItem& i);

}  // namespace tessary

template <>
struct std::hash<tessary::CleanRecordItem> {
    std::size_t operator()(const tessary::CleanRecordItem& v) const;
};
