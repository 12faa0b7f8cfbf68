#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/folder/FolderCleanOutcome.h"
#include "core/folder/FolderModels.h"
#include "platform/Error.h"

namespace tessary::FolderCleaner {

// Moves one entry to the Trash; the default is the user's Trash. A Trash
// that refuses is a failure, never a reason to delete.
using TrashOperation = std::function<std::expected<void, Error>(const std::filesystem::path&)>;
using ItemDone = std::function<void(const std::string& name)>;

// Moves the chosen copies to the Trash one at a time, in order. A file that
// changed since the scan (or is gone, or is now a link) stays where it is and
// fails with "folder.fail.sourceChanged"; a refused move fails with the file
// system's text. `onItemDone` receives every file's name, whatever the
// result, on the calling thread. Blocks; not cancellable once started.
[[nodiscard]] FolderCleanOutcome trash(const std::vector<FolderMediaFile>& files, const ItemDone& onItemDone = {},
                                       const TrashOperation& trashOperation = {});

}  // namespace tessary::FolderCleaner
