#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace tessary {

// Temporary-file names, scratch folders, free-space checks and the purge of
// temporary files earlier runs left behind, for every tool that rewrites a
// user's video. Stateless and callable from any thread; the per-volume
// reservation ledger belongs to the caller.
namespace ScratchSpace {

using Clock = std::chrono::system_clock;

inline constexpr std::string_view prefix = ".morvanta-tmp-";
// The crop and repair tools name their own temporary files with these.
inline constexpr std::array<std::string_view, 2> toolPrefixes{".morvanta-crop-", ".morvanta-repair-"};
inline constexpr std::int64_t requiredOverhead = 200LL * 1024 * 1024;
inline constexpr std::chrono::seconds defaultStaleAge{3600};

// prefix followed by a fresh upper-case UUID; no folder, no extension.
[[nodiscard]] std::string tempName();
// True when a file name (not a path) begins exactly with prefix or with one
// of toolPrefixes.
[[nodiscard]] bool isTempName(std::string_view name);

// The folder holding `source` when it is writable, else `fallback` (the
// user's temporary folder by default).
[[nodiscard]] std::filesystem::path directory(const std::filesystem::path& source);
[[nodiscard]] std::filesystem::path directory(const std::filesystem::path& source,
                                              const std::filesystem::path& fallback);

// Free bytes an unprivileged writer can use on the volume holding `path`;
// none when the volume cannot be read (never 0 for "unknown").
[[nodiscard]] std::optional<std::int64_t> availableBytes(const std::filesystem::path& path);
// The larger of the present values and 0; none when both are absent.
[[nodiscard]] std::optional<std::int64_t> resolveAvailable(std::optional<std::int64_t> important,
                                                           std::optional<std::int64_t> plain);
// What one conversion of a file of `size` bytes needs: twice the size plus
// 200 MiB.
[[nodiscard]] std::int64_t requiredBytes(std::int64_t size);
// True when the free space at `folder` is unknown or at least
// requiredBytes(size): free space that cannot be read never blocks work.
[[nodiscard]] bool hasRoom(std::int64_t size, const std::filesystem::path& folder);
[[nodiscard]] bool canReserve(std::optional<std::int64_t> available, std::int64_t alreadyReserved,
                              std::int64_t required);
// Equal for paths on the same volume (the device number), else the path
// itself, standardized.
[[nodiscard]] std::string volumeKey(const std::filesystem::path& path);

// Where replacements of users' files are noted while an original waits
// under a temporary name: <data home>/Tessary/pending-replacements.json of
// the real machine.
[[nodiscard]] std::filesystem::path defaultJournalPath();
// The same below a given data home.
[[nodiscard]] std::filesystem::path journalPath(const std::filesystem::path& dataHome);

// Removes the temporary entries directly inside `folder` whose last
// activity (their own modification time or, for a folder, the latest of its
// direct children's) lies more than `olderThan` before `now`. Never follows
// a symbolic link: a stale link is removed as the link. A file held with
// holdInUse is left alone, however old, and so is every entry whose name
// the replacement journal (`journal`, defaultJournalPath() when none) or a
// damaged copy of it kept aside beside it mentions: an original may wait
// there for the recovery step. While the journal does not parse or a
// damaged copy lies beside it (a journal cut short may have lost the name),
// no scratch folder that holds anything is removed. Never fails; gives the
// number of entries removed.
std::size_t purgeStale(const std::filesystem::path& folder, std::chrono::seconds olderThan = defaultStaleAge,
                       Clock::time_point now = Clock::now(),
                       const std::optional<std::filesystem::path>& journal = std::nullopt);

// Marks a temporary file as in use for as long as the returned descriptor
// stays open (a shared lock on it), so that no purge removes it while a
// long check reads it. Invalid when the file cannot be opened or a purge is
// removing it at this moment; a link is not followed.
[[nodiscard]] UniqueFd holdInUse(const std::filesystem::path& file);

}  // namespace ScratchSpace
}  // namespace tessary
