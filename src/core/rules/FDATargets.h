#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/RulePack.h"

namespace tessary {

// One location that can only be read with Full Disk Access.
struct FDATarget {
    std::string id;
    std::string path;  // "~" stands for the home folder
    std::string nameKey;

    // The display name in the language in force.
    std::string name() const;

    bool operator==(const FDATarget&) const = default;
};

// The locations a scan reads that need Full Disk Access: four the scan
// engine reads itself, then every rule-pack entry that asks for it. Nothing
// here reads the locations; only their existence is tested. Stateless; any
// thread.
namespace FDATargets {

using Exists = std::function<bool(const std::string&)>;

const std::vector<FDATarget>& scannerOwned();

// Entries with requiresFDA true and a nameKey, in pack order.
std::vector<FDATarget> ruleOwned(const RulePack& pack);

// Fixed targets then rule targets whose expanded path exists; duplicates kept.
std::vector<FDATarget> presentOnDisk(const RulePack& pack, const std::string& home, const Exists& exists);
std::vector<FDATarget> presentOnDisk(const RulePack& pack, const std::string& home);

// Nothing when access is granted (and nothing is tested on disk); else the
// present targets.
std::vector<FDATarget> blocked(bool granted, const RulePack& pack, const std::string& home, const Exists& exists);
std::vector<FDATarget> blocked(bool granted, const RulePack& pack, const std::string& home);

// A leading "~" replaced by the home folder; other paths unchanged.
std::string expand(std::string_view path, std::string_view home);

// True for files and folders alike, following links; false when the path
// cannot be reached.
bool pathExists(const std::string& path);

}  // namespace FDATargets
}  // namespace tessary
