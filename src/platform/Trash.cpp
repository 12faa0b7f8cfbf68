#include "platform/Trash.h"

#include <gio/gio.h>
#include <cerrno>

namespace tessary::Trash {
namespace {

int errnoOf(const GError* error) {
    if (error == nullptr || error->domain != G_IO_ERROR) return 0;
    switch (error->code) {
        case G_IO_ERROR_NOT_FOUND:
            return ENOENT;
        case G_IO_ERROR_PERMISSION_DENIED:
            return EACCES;
        case G_IO_ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        case G_IO_ERROR_BUSY:
            return EBUSY;
        case G_IO_ERROR_NO_SPACE:
            return ENOSPC;
        case G_IO_ERROR_READ_ONLY:
            return EROFS;
        case G_IO_ERROR_FILENAME_TOO_LONG:
            return ENAMETOOLONG;
        case G_IO_ERROR_INVALID_FILENAME:
            return EINVAL;
        case G_IO_ERROR_TOO_MANY_LINKS:
            return ELOOP;
        case G_IO_ERROR_CANCELLED:
            return ECANCELED;
        default:
            return 0;
    }
}

}  // namespace

std::expected<void, Error> moveToTrash(const std::filesystem::path& path) {
    if (!path.is_absolute()) return std::unexpected(Error::fromErrno(EINVAL, "not an absolute path", path.string()));
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return {};
    Error out =
        Error::fromErrno(errnoOf(error), error != nullptr ? error->message : "cannot move to the Trash", path.string());
    if (error != nullptr) g_error_free(error);
    return std::unexpected(out);
}

}  // namespace tessary::Trash
