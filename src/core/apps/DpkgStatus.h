#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <stop_token>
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

// What one listing may spend on dpkg's database, every file it reads
// together: the database is outside input, and a status file or file lists
// grown huge (or made so) must not hold the listing or fill the memory. Once
// spent, the readers stop and give what they have found so far. Not shared
// between threads.
class Allowance {
public:
    static constexpr std::uint64_t kBytes = 256u << 20;
    static constexpr std::uint64_t kLines = 4'000'000;
    static constexpr std::chrono::seconds kTime{10};

    explicit Allowance(std::stop_token stop = {}, std::uint64_t bytes = kBytes, std::uint64_t lines = kLines,
                       std::chrono::steady_clock::duration time = kTime);

    // Counts what was just read; false once the allowance is spent.
    bool take(std::uint64_t bytes, std::uint64_t lines);
    [[nodiscard]] bool spent() const { return spent_; }

private:
    std::stop_token stop_;
    std::uint64_t bytes_;
    std::uint64_t lines_;
    std::chrono::steady_clock::time_point deadline_;
    bool spent_ = false;
};

// The records whose status is "install ok installed", by package name. A
// missing or unreadable file gives none; one larger than a status file can
// be (64 MiB) too. Beyond a bound of packages (50,000) and of relations
// (200,000) the rest is left out.
[[nodiscard]] Database installed(const Environment& env, Allowance& allowance);
// The same from the text of a status file.
[[nodiscard]] Database parse(std::string_view text);

// The size in bytes of an "Installed-Size" value (KiB); 0 for what is no
// size or one too large to count in bytes.
[[nodiscard]] std::int64_t installedBytes(std::string_view kibibytes);

// The packages whose file lists (<root>/var/lib/dpkg/info/<package>.list)
// name each of `paths` (as the installed system names them), by path. The
// lists are read a line at a time, never held whole.
[[nodiscard]] std::map<std::string, std::string> owners(const Environment& env, const std::vector<std::string>& paths,
                                                        Allowance& allowance);

// The packages that hold the rest of a program when its package is removed
// alone (`dpkg --remove` takes only the package it is named): the installed
// packages that hold its program file (`programOwners`, as a desktop entry
// of a -common package names a program another package brings), and those
// each of these and the package itself need from their own source, directly
// or through one another. A metapackage's program lies there. In name order;
// the bytes are summed without overflowing.
struct Staying {
    std::vector<std::string> packages{};
    std::int64_t bytes = 0;

    bool operator==(const Staying&) const = default;
};
[[nodiscard]] Staying stayingParts(const Database& db, std::string_view package,
                                   const std::vector<std::string>& programOwners = {});

}  // namespace DpkgStatus
}  // namespace tessary
