#include "platform/Trash.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

namespace fs = std::filesystem;

std::string escaped(const std::string& path) {
    char* e = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string out(e);
    g_free(e);
    return out;
}

std::optional<std::string> unescaped(const std::string& value) {
    char* u = g_uri_unescape_string(value.c_str(), nullptr);
    if (u == nullptr) return std::nullopt;
    std::string out(u);
    g_free(u);
    return out;
}

// The top folder of the file system that holds `folder`.
fs::path mountTop(fs::path folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};
    while (folder.has_relative_path()) {
        const fs::path up = folder.parent_path();
        struct stat upSt {};
        if (::stat(up.c_str(), &upSt) != 0 || upSt.st_dev != st.st_dev) break;
        folder = up;
    }
    return folder;
}

// Where GIO may have put the entry's record.
std::vector<fs::path> infoFolders(const fs::path& entry) {
    std::vector<fs::path> out;
    for (const fs::path& folder : trashFolders(entry)) out.push_back(folder / "info");
    return out;
}

// Rewrites the record's Path line when it names `entry`: absolute in the
// home trash, relative to the top folder in a file system's own trash; the
// entry's scratch folder has a name of its own, so its last two parts
// identify it either way.
bool rerecord(const fs::path& record, const fs::path& entry, const fs::path& restoresTo) {
    std::ifstream in(record);
    if (!in) return false;
    std::ostringstream out;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        if (!found && line.starts_with("Path=")) {
            const auto stored = unescaped(line.substr(5));
            if (!stored) return false;
            const fs::path named(*stored);
            const bool same = named == entry || (named.filename() == entry.filename() &&
                                                 named.parent_path().filename() == entry.parent_path().filename());
            if (!same) return false;
            fs::path value = restoresTo;
            if (!stored->starts_with("/")) {
                const fs::path top = mountTop(entry.parent_path());
                const fs::path relative = restoresTo.lexically_relative(top);
                if (top.empty() || relative.empty() || *relative.begin() == "..") return false;
                value = relative;
            }
            line = "Path=" + escaped(value.string());
            found = true;
        }
        out << line << '\n';
    }
    if (!found) return false;
    const fs::path temporary = record.string() + ".rewrite-" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), record.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<fs::path> trashFolders(const fs::path& path) {
    std::vector<fs::path> out{fs::path(g_get_user_data_dir()) / "Trash"};
    if (const fs::path top = mountTop(path.parent_path()); !top.empty()) {
        const std::string uid = std::to_string(::getuid());
        out.push_back(top / ".Trash" / uid);
        out.push_back(top / (".Trash-" + uid));
    }
    return out;
}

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

std::expected<void, Error> moveToTrashRestoringTo(const fs::path& path, const fs::path& restoresTo) {
    if (auto moved = moveToTrash(path); !moved) return moved;
    const std::string name = path.filename().string();
    for (const fs::path& folder : infoFolders(path)) {
        std::error_code ec;
        for (const auto& record : fs::directory_iterator(folder, ec)) {
            const std::string recordName = record.path().filename().string();
            // GIO names the record after the entry, with a number when the
            // name is taken.
            if (!recordName.starts_with(name) || !recordName.ends_with(".trashinfo")) continue;
            if (rerecord(record.path(), path, restoresTo)) return {};
        }
    }
    return {};
}

}  // namespace tessary::Trash
