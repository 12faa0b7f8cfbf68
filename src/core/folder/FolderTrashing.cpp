#include "core/folder/FolderTrashing.h"

#include "core/folder/FolderFileErrors.h"
#include "core/folder/FolderOutputChecks.h"
#include "core/i18n/Localization.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tessary::FolderCleaner {

FolderCleanOutcome trash(const std::vector<FolderMediaFile>& files, const ItemDone& onItemDone,
                         const TrashOperation& trashOperation) {
    FolderCleanOutcome outcome;
    for (const auto& file : files) {
        const std::string name = Paths::lastComponent(file.url);
        if (!sourceUnchanged(file)) {
            outcome.recordFailure(name, L("folder.fail.sourceChanged"));
        } else if (auto moved = trashOperation ? trashOperation(file.url) : Trash::moveToTrash(file.url); !moved) {
            outcome.recordFailure(name, fileErrorText(moved.error()));
        } else {
            outcome.freedBytes += file.size;
            outcome.processed += 1;
        }
        if (onItemDone) onItemDone(name);
    }
    return outcome;
}

}  // namespace tessary::FolderCleaner
