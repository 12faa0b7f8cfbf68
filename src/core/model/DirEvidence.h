#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/support/JsonFwd.h"

namespace tessary {

// One measured descendant folder of an evidence record.
struct DirEvidenceNode {
    std::string path{};
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;

    bool operator==(const DirEvidenceNode&) const = default;
};

// What a folder looks like, without naming the user's files one by one:
// file counts per extension, leading children, marker entries, how entries
// are named ("hash", "bundle-id", "human", or "unknown" when the producer
// decided nothing) and the largest measured descendants. The producers (the
// deep measurer and the scan engine) choose and limit what goes in; this
// record neither merges nor trims. Every key is required in JSON.
struct DirEvidence {
    std::map<std::string, std::int64_t> extensions{};
    std::vector<std::string> topChildren{};
    std::vector<std::string> markers{};
    std::string namingPattern = "unknown";
    std::vector<DirEvidenceNode> descendants{};

    bool operator==(const DirEvidence&) const = default;
};

Json::Value toJson(const DirEvidenceNode& n);
void fromJson(const Json::Value& j, DirEvidenceNode& n);
Json::Value toJson(const DirEvidence& e);
void fromJson(const Json::Value& j, DirEvidence& e);

}  // namespace tessary

template <>
struct std::hash<tessary::DirEvidenceNode> {
    std::size_t operator()(const tessary::DirEvidenceNode& v) const;
};

template <>
struct std::hash<tessary::DirEvidence> {
    std::size_t operator()(const tessary::DirEvidence& v) const;
};
