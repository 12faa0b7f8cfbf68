/*
 * Maps a file-system error code to a localized text, grouping codes that mean the same to the
 * user.
 */
#include "core/media/VideoFileErrors.h"

#include <cerrno>
#include <cstring>

#include "core/i18n/Localization.h"

namespace tessary::VideoFileErrors {

std::string message(const Error& error) {
    switch (error.code) {
        case EACCES:
        case EPERM:
        case EROFS:
            return L("video.repair.error.writePermission");
        case ENOENT:
            return L("video.repair.error.missing");
        case ENOSPC:
        case EDQUOT:
            return L("video.repair.error.diskFull");
        case ENAMETOOLONG:
            return L("video.repair.error.nameTooLong");
        default:
            break;
    }
    // Code 0 means no error and would be described as such, so the input/output error's text is
    // used instead.
    return L("video.repair.error.fileFailed", std::string(std::strerror(error.code != 0 ? error.code : EIO)));
}

}  // namespace tessary::VideoFileErrors
