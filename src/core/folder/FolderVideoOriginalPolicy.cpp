/*
 * Reads the stored choice between trashing and deleting a replaced original, falling back to the
 * Trash.
 */
#include "core/folder/FolderVideoOriginalPolicy.h"

namespace tessary {

FolderVideoOriginalPolicy preferredFolderVideoOriginalPolicy(const Settings& settings) {
    return settings.boolean(kFolderVideoOriginalPolicyKey).value_or(false)
               ? FolderVideoOriginalPolicy::deleteAfterValidation
               : FolderVideoOriginalPolicy::trash;
}

}  // namespace tessary
