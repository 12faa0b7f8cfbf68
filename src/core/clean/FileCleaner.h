#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>

#include "core/model/CleanRecordItem.h"
#include "core/model/ErrorCause.h"
#include "core/model/PathError.h"
#include "core/model/ScanItem.h"
#include "platform/Error.h"

namespace tessary {

// Permanent removal of what one cleanable item covers, in the user's own
// rights. Nothing goes through the Trash. Removal never follows a symbolic
// link: a link is removed as the link itself, wherever it points.
//
// Stateless; the clean worker calls it from up to three threads at once on
// trees that never overlap. Not cancellable: one item is removed to its end.
namespace FileCleaner {

// The pause before the last attempt on a tree that is being written to.
inline constexpr std::chrono::milliseconds busyRetryDelay{300};

// Removes the entry at `path`, a whole folder tree for a folder, without
// following symbolic links below the entry or at it (the folders leading to
// the entry are resolved as usual) and without entering a folder on which
// another file system is mounted (EBUSY there, as for the mount point's own
// removal). Stops at the first entry that cannot be removed; the error
// carries that entry's path and errno.
[[nodiscard]] std::expected<void, Error> removeEntry(const std::filesystem::path& path);

// What an app container holds: allocated bytes and number of its regular
// files, and whether every part of it could be read.
struct Measurement {
    std::int64_t size = 0;
    std::int64_t count = 0;
    bool complete = true;

    bool operator==(const Measurement&) const = default;
};

// Measures `root` without following links; direct children whose names are
// in `excludingRootNames` are not counted.
[[nodiscard]] Measurement measure(const std::filesystem::path& root, const std::set<std::string>& excludingRootNames);

// The file-system operations the cleaner performs, replaceable in tests to
// provoke failures that a privileged test run cannot meet for real.
struct Operations {
    std::function<std::expected<void, Error>(const std::filesystem::path&)> remove = removeEntry;
    // Measures an app container without the named direct children.
    std::function<Measurement(const std::filesystem::path&, const std::set<std::string>&)> measure =
        FileCleaner::measure;
};

// Why an item was not removed: a bare error for items this cleaner never
// touches (read-only, simulator and administrator items), otherwise the path
// at which the removal failed with its error.
using Failure = std::variant<ErrorCause, PathError>;

// Removes everything the item covers: its url, then each of its extraURLs.
// An app container root is emptied but keeps its metadata file; with
// keepRoot a real folder keeps itself and its keepChildren. The first failure
// ends the item (later paths are not attempted, earlier removals stay done).
// A path that is relative or has "." or ".." components fails the item
// before anything is removed. `home` is the user's home folder, which
// locates the app containers.
[[nodiscard]] std::expected<CleanRecordItem, Failure> clean(const ScanItem& item, const std::filesystem::path& home,
                                                            const Operations& ops = {});

// Adds the owner-write bit to `root` and every folder below it that belongs
// to the process's real user and lacks it; gives the number of folders
// changed. Symbolic links are neither followed nor changed; folders that
// cannot be read or changed are skipped.
std::size_t makeOwnDirectoriesWritable(const std::filesystem::path& root);

// True when a regular file at or below `root` was modified or created at or
// after `since`. Looks at no more than `limit` entries below the root, then
// answers false.
[[nodiscard]] bool hasFilesWritten(std::chrono::system_clock::time_point since, const std::filesystem::path& root,
                                   std::size_t limit = 20000);

// Removes one entry with the cleaner's retries: after a permission denial,
// once more when own read-only folders were made writable; then, when files
// in the tree were written meanwhile, a last time after busyRetryDelay,
// whose failure becomes EBUSY. Otherwise the first error is returned.
[[nodiscard]] std::expected<void, ErrorCause> removeMakingWritable(const std::filesystem::path& path,
                                                                   const Operations& ops = {});

}  // namespace FileCleaner
}  // namespace tessary
