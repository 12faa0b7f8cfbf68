#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Environment.h"

namespace tessary {

// The installed packages of a Debian system as dpkg's status database
// (<root>/var/lib/dpkg/status) records them, read as a file: no tool runs.
// Plain values; any thread.
namespace DpkgStatus {

struct Package {
    std::string name{};
    std::string source{};  // the source package it was built from (its own name when the record names none)
    std::int64_t installedBytes = 0;
    // Depends and Pre-Depends: one list of alternatives per requirement,
    // package names only (no versions, no architecture qualifiers).
    std::vector<std::vector<std::string>> depends{};

    bool operator==(const Package&) const = default;
};

using Database = std::map<std::string, Package, std::less<>>;

// The records whose status is "install ok installed", by package name. A
// missing or unreadable file gives none.
[[nodiscard]] Database installed(const Environment& env);
// The same from the text of a status file.
[[nodiscard]] Database parse(std::string_view text);

// The packages whose file lists (<root>/var/lib/dpkg/info/<package>.list)
// name each of `paths` (as the installed system names them), by path.
[[nodiscard]] std::map<std::string, std::string> owners(const Environment& env, const std::vector<std::string>& paths);

// The packages that hold the rest of a program when its package is removed
// alone (`dpkg --remove` takes only the package it is named): the installed
// packages that hold its program file (`programOwners`, as a desktop entry
// of a -common package names a program another package brings), and those
// each of these and the package itself need from their own source, directly
// or through one another. A metapackage's program lies there. In name order.
struct Staying {
    std::vector<std::string> packages{};
    std::int64_t bytes = 0;

    bool operator==(const Staying&) const = default;
};
[[nodiscard]] Staying stayingParts(const Database& db, std::string_view package,
                                   const std::vector<std::string>& programOwners = {});

}  // namespace DpkgStatus
}  // namespace tessary
