#include "core/folder/FolderFileErrors.h"

#include <cerrno>

#include "core/i18n/Localization.h"

namespace tessary::FolderCleaner {

std::string fileErrorText(const Error& error) {
    switch (error.code) {
        case ENOSPC:
        case EDQUOT:
            return L("folder.fail.fs.noSpace");
        case EACCES:
        case EPERM:
            return L("folder.fail.fs.permission");
        case EROFS:
            return L("folder.fail.fs.readOnly");
        case ENOENT:
        case ENOTDIR:
            return L("folder.fail.fs.missing");
        case EXDEV:
            return L("folder.fail.fs.crossDevice");
        case ENAMETOOLONG:
            return L("folder.fail.fs.nameTooLong");
        // Refusals of a file that is no longer what the scan saw: a link or
        // a mount on its way, another file under its name.
        case ESTALE:
        case ELOOP:
            return L("folder.fail.sourceChanged");
        case ENOTSUP:
            return L("folder.fail.fs.noTrash");
        default:
            return L("folder.fail.fs.other");
    }
}

}  // namespace tessary::FolderCleaner
