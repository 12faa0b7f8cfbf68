#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/folder/FolderCleanOutcome.h"
#include "core/folder/FolderModels.h"
#include "core/folder/FolderPlace.h"
#include "core/media/VideoFileSnapshot.h"
#include "platform/Error.h"

namespace tessary::FolderCleaner {

// Moves one entry to the Trash; the default is the user's Trash. A Trash
// that refuses is a failure, never a reason to delete.
using TrashOperation = std::function<std::expected<void, Error>(const std::filesystem::path&)>;
using ItemDone = std::function<void(const std::string& name)>;

// Moves the chosen copies to the Trash one at a time, in order, each reached
// again below the folder the scan listed it under. A file that changed since
// the scan (or is gone, or is now a link, or lies past a link or a mount)
// stays where it is and fails with "folder.fail.sourceChanged", and so does
// a copy whose kept file (`keepers`, by the copy's path) is no longer the
// one the scan saw: one copy always survives. A refused move fails with the
// file system's text. A copy with other hard links frees nothing. The
// trash operation gets the copy in a scratch folder beside its place.
// `onItemDone` receives every file's name, whatever the result, on the
// calling thread. Blocks; not cancellable once started.
[[nodiscard]] FolderCleanOutcome trash(const std::vector<FolderMediaFile>& files, const ItemDone& onItemDone = {},
                                       const TrashOperation& trashOperation = {},
                                       const std::map<std::string, FolderMediaFile>& keepers = {});

// Moves the entry `name` of `place` to the Trash when it is still the file
// `expected` names (device and inode): first into a fresh scratch folder
// beside it, where it is checked again, then, through that folder's own
// path, to the Trash, recorded as coming from `restoresTo` (its own place
// when none). Any failure puts it back under its name; FolderPlace::changed
// when it was not the expected file.
[[nodiscard]] std::expected<void, Error> trashEntry(const FolderPlace& place, const std::string& name,
                                                    const VideoFileSnapshot& expected, const TrashOperation& trash,
                                                    const std::optional<std::filesystem::path>& restoresTo = {});

// Hands the entry `name`, held in the place's scratch folder `scratch`, to
// the Trash through that folder's own path, once that path is seen to lead
// to the same folder; FolderPlace::changed otherwise.
[[nodiscard]] std::expected<void, Error> trashHeldEntry(const FolderPlace& place, const std::string& scratch,
                                                        const std::string& name, const TrashOperation& trash,
                                                        const std::filesystem::path& restoresTo);

}  // namespace tessary::FolderCleaner
