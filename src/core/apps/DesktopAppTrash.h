#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/apps/DesktopApp.h"
#include "platform/Error.h"

namespace tessary {

// Moves a desktop app's files and leftovers to the Trash the way the scan
// found them: each reached again from its anchor (the home folder, or the
// XDG folder it lies in when that is elsewhere) through real folders only,
// checked to be the very file the scan saw, and handed to the Trash from its
// folder held open, never by its path. A folder on the way swapped for a
// link, or another file put in the item's place, leaves everything where it
// is. Keeps no state; any thread; blocks.
namespace DesktopAppTrash {

using Path = std::filesystem::path;

// What became of one item.
struct Outcome {
    enum class Kind {
        trashed,
        changed,  // not the item the scan saw, or no longer reached without a link: left in place
        failed,   // the Trash refused it
    };
    Kind kind = Kind::failed;
    // The bytes that left with it: the allocated size of a file that had no
    // other name (a folder's are not measured here).
    std::int64_t freed = 0;

    bool operator==(const Outcome&) const = default;
};

// The move of the entry `name` of the folder held open at `folderFd`, still
// the file of that device and inode, recorded as coming from `restoresTo`.
// ESTALE when it is another file.
using HandOver = std::function<std::expected<void, Error>(int folderFd, const std::string& name, dev_t device,
                                                          ino_t inode, const Path& restoresTo)>;

// Moves the item at `path`, reached from `anchor`, when it is still
// `expected` and its path still leads to the folder held for it when the
// Trash takes it over; changed otherwise. `handOver` empty: the user's Trash
// (Trash::moveToTrashAt). `atHandOver` (tests) runs once the item is found,
// right before that last look and the hand-over.
[[nodiscard]] Outcome move(const Path& path, const Path& anchor, const FileIdentity& expected,
                           const HandOver& handOver = {}, const std::function<void()>& atHandOver = {});

// "device:inode" as the scan records a leftover's identity; nothing for
// other text.
[[nodiscard]] std::optional<FileIdentity> identityFromText(std::string_view text);

}  // namespace DesktopAppTrash
}  // namespace tessary
