#include "platform/Trash.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

namespace tessary::Trash {
namespace {

namespace fs = std::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::string_view kInfoSuffix = ".trashinfo";
// Numbered names tried before a crowded Trash is given up on.
constexpr int kMaxNumber = 10000;
// Folders climbed at most to find the top of a file system.
constexpr int kMaxClimb = 4096;
// A record holds a path and a date: anything larger is not one of ours.
constexpr std::size_t kMaxRecordBytes = 64u << 10;

std::mutex gHookMutex;
std::function<void(int, const std::string&)> gHandOverHook;

void handOverHook(int heldDirFd, const std::string& name) {
    std::function<void(int, const std::string&)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gHandOverHook;
    }
    if (hook) hook(heldDirFd, name);
}

std::unexpected<Error> failure(int err, std::string what, const fs::path& where) {
    return std::unexpected(Error::fromErrno(err, std::move(what), where.string()));
}

std::unexpected<Error> changed(const fs::path& where) {
    return failure(ESTALE, "changed before it reached the Trash", where);
}

std::string escaped(const std::string& path) {
    char* e = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string out(e);
    g_free(e);
    return out;
}

fs::path homeTrash() { return fs::path(g_get_user_data_dir()) / "Trash"; }

std::string uidText() { return std::to_string(::getuid()); }

// The device of `path`, or of its nearest ancestor that exists.
std::optional<dev_t> deviceOfNearest(fs::path path) {
    for (int i = 0; i < kMaxClimb; ++i) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        if (errno != ENOENT || !path.has_relative_path()) return std::nullopt;
        path = path.parent_path();
    }
    return std::nullopt;
}

// The top folder of the file system that holds `folder`, by path.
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

// The top folder of the file system that holds the folder open at `dirFd`,
// climbed to through "..", never through a path.
std::optional<UniqueFd> topAt(int dirFd) {
    UniqueFd current(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    if (!current || ::fstat(current.get(), &st) != 0) return std::nullopt;
    for (int i = 0; i < kMaxClimb; ++i) {
        UniqueFd up(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat upSt {};
        if (!up || ::fstat(up.get(), &upSt) != 0) return std::nullopt;
        if (upSt.st_dev != st.st_dev || upSt.st_ino == st.st_ino) return current;
        current = std::move(up);
        st = upSt;
    }
    return std::nullopt;
}

// The path of an open folder, when that path still leads to it.
fs::path pathOf(int fd) {
    char link[PATH_MAX + 1];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, PATH_MAX);
    if (n <= 0 || link[0] != '/') return {};
    const fs::path path(std::string(link, std::size_t(n)));
    struct stat viaPath {};
    struct stat viaFd {};
    if (::stat(path.c_str(), &viaPath) != 0 || ::fstat(fd, &viaFd) != 0 || viaPath.st_dev != viaFd.st_dev ||
        viaPath.st_ino != viaFd.st_ino)
        return {};
    return path;
}

// Opens the folder `name` of `parentFd` (a real folder, not a link), made
// 0700 when missing, when it belongs to the user and lies on `device`.
std::expected<UniqueFd, Error> ownFolderAt(int parentFd, const std::string& name, dev_t device, const fs::path& shown) {
    UniqueFd fd(::openat(parentFd, name.c_str(), kFolderFlags));
    if (!fd && errno == ENOENT) {
        if (::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST)
            return failure(errno, "cannot create the trash folder", shown);
        fd.reset(::openat(parentFd, name.c_str(), kFolderFlags));
    }
    if (!fd) {
        const int err = errno;
        struct stat link {};
        // The kernel says ENOTDIR for a link refused as a folder; ELOOP says why.
        if (::fstatat(parentFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
            return failure(ELOOP, "the trash folder is a link", shown);
        return failure(err, "cannot open the trash folder", shown);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failure(errno, "cannot examine the trash folder", shown);
    if (st.st_uid != ::getuid()) return failure(EACCES, "the trash folder belongs to another user", shown);
    if (st.st_dev != device) return failure(EXDEV, "the trash folder is on another device", shown);
    return fd;
}

// Makes the missing folders of `path` (0700, as the trash wants them).
void makeFolders(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST || !path.has_relative_path()) return;
    if (errno != ENOENT) return;
    makeFolders(path.parent_path());
    (void)::mkdir(path.c_str(), 0700);
}

// A trash folder chosen for an entry: open, with its files and info folders.
struct Chosen {
    UniqueFd files;
    UniqueFd info;
    fs::path path;
    // The folder record paths are relative to; empty for absolute ones.
    fs::path top;
};

std::expected<Chosen, Error> withParts(UniqueFd trash, fs::path path, fs::path top, dev_t device) {
    auto files = ownFolderAt(trash.get(), "files", device, path / "files");
    if (!files) return std::unexpected(files.error());
    auto info = ownFolderAt(trash.get(), "info", device, path / "info");
    if (!info) return std::unexpected(info.error());
    return Chosen{std::move(*files), std::move(*info), std::move(path), std::move(top)};
}

std::expected<Chosen, Error> homeTrashOn(dev_t device) {
    const fs::path trash = homeTrash();
    makeFolders(trash.parent_path());
    UniqueFd data(::open(trash.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!data) return failure(errno, "cannot open the data folder", trash.parent_path());
    auto folder = ownFolderAt(data.get(), "Trash", device, trash);
    if (!folder) return std::unexpected(folder.error());
    return withParts(std::move(*folder), trash, {}, device);
}

std::expected<Chosen, Error> volumeTrashOn(int heldDirFd, dev_t device) {
    auto top = topAt(heldDirFd);
    if (!top) return failure(errno != 0 ? errno : ENOENT, "cannot find the top of the file system", {});
    const fs::path topPath = pathOf(top->get());
    const std::string uid = uidText();
    // The administrator's shared ".Trash" only when it is what the standard
    // asks: a real folder, sticky, on this device.
    struct stat shared {};
    if (::fstatat(top->get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX) != 0 && shared.st_dev == device) {
        UniqueFd sharedFd(::openat(top->get(), ".Trash", kFolderFlags));
        struct stat opened {};
        if (sharedFd && ::fstat(sharedFd.get(), &opened) == 0 && opened.st_ino == shared.st_ino &&
            opened.st_dev == device && (opened.st_mode & S_ISVTX) != 0) {
            const fs::path shown = topPath.empty() ? fs::path(".Trash") / uid : topPath / ".Trash" / uid;
            if (auto own = ownFolderAt(sharedFd.get(), uid, device, shown)) {
                if (auto chosen = withParts(std::move(*own), shown, topPath, device)) return chosen;
            }
        }
    }
    const fs::path shown = topPath.empty() ? fs::path(".Trash-" + uid) : topPath / (".Trash-" + uid);
    auto own = ownFolderAt(top->get(), ".Trash-" + uid, device, shown);
    if (!own) return std::unexpected(own.error());
    return withParts(std::move(*own), shown, topPath, device);
}

std::expected<Chosen, Error> trashFor(int heldDirFd, dev_t device) {
    if (deviceOfNearest(homeTrash()) == device) return homeTrashOn(device);
    return volumeTrashOn(heldDirFd, device);
}

// The name an entry takes in the Trash: its own, then "<stem>.<n><ext>",
// shortened (at a character's start) so that its record's name fits.
std::string numberedName(const std::string& name, int n) {
    const std::size_t limit = NAME_MAX - kInfoSuffix.size();
    const std::string suffix = n > 1 ? "." + std::to_string(n) : std::string();
    if (name.size() + suffix.size() <= limit && n == 1) return name;
    std::string stem = name, extension;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    const std::size_t budget = limit - suffix.size() - extension.size();
    if (stem.size() > budget) {
        std::size_t cut = budget;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return stem + suffix + extension;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

// The record's Path value: relative to the top folder for a file system's
// own trash, when the entry's place lies below it; absolute otherwise.
std::string recordedPath(const Chosen& chosen, const fs::path& restoresTo) {
    if (!chosen.top.empty()) {
        const fs::path relative = restoresTo.lexically_normal().lexically_relative(chosen.top);
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") return relative.string();
    }
    return restoresTo.lexically_normal().string();
}

std::expected<void, Error> writeAll(int fd, const std::string& text, const fs::path& shown) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failure(n < 0 ? errno : EIO, "cannot write the trash record", shown);
        done += std::size_t(n);
    }
    return {};
}

// Writes the record `infoName` of the entry, created exclusively; removed
// again on any failure.
std::expected<void, Error> writeRecord(const Chosen& chosen, const std::string& infoName, const std::string& text) {
    const fs::path shown = chosen.path / "info" / infoName;
    UniqueFd fd(
        ::openat(chosen.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return failure(errno, "cannot create the trash record", shown);
    auto written = writeAll(fd.get(), text, shown);
    if (written && fd.closeChecked() != 0) written = failure(errno, "cannot write the trash record", shown);
    if (!written) (void)::unlinkat(chosen.info.get(), infoName.c_str(), 0);
    return written;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

void setHandOverHookForTests(std::function<void(int heldDirFd, const std::string& name)> hook) {
    std::lock_guard lock(gHookMutex);
    gHandOverHook = std::move(hook);
}

std::expected<void, Error> moveToTrashAt(int heldDirFd, const std::string& name, dev_t expectedDevice,
                                         ino_t expectedInode, const fs::path& restoresTo) {
    if (!isPlainName(name)) return failure(EINVAL, "not a plain name", name);
    if (!restoresTo.is_absolute()) return failure(EINVAL, "not an absolute path", restoresTo);
    struct stat folder {};
    if (::fstat(heldDirFd, &folder) != 0) return failure(errno, "cannot examine the folder", restoresTo);
    const auto isExpected = [&](const struct stat& st) {
        return st.st_dev == expectedDevice && st.st_ino == expectedInode;
    };
    struct stat entry {};
    if (::fstatat(heldDirFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno, "cannot examine", restoresTo);
    if (!isExpected(entry)) return changed(restoresTo);

    auto chosen = trashFor(heldDirFd, folder.st_dev);
    if (!chosen) return std::unexpected(chosen.error());
    const std::string record =
        "[Trash Info]\nPath=" + escaped(recordedPath(*chosen, restoresTo)) + "\nDeletionDate=" + deletionDate() + "\n";

    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string trashName = numberedName(name, n);
        const std::string infoName = trashName + std::string(kInfoSuffix);
        if (auto written = writeRecord(*chosen, infoName, record); !written) {
            if (written.error().code == EEXIST) continue;
            return written;
        }
        const auto dropRecord = [&] { (void)::unlinkat(chosen->info.get(), infoName.c_str(), 0); };
        handOverHook(heldDirFd, name);
        int moved = ::renameat2(heldDirFd, name.c_str(), chosen->files.get(), trashName.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without the no-replace flag: the record reserved
            // the name, and only this user writes in its trash folder.
            struct stat taken {};
            if (::fstatat(chosen->files.get(), trashName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else {
                moved = ::renameat(heldDirFd, name.c_str(), chosen->files.get(), trashName.c_str());
            }
        }
        if (moved != 0) {
            const int err = errno;
            dropRecord();
            if (err == EEXIST) continue;
            return failure(err, "cannot move to the Trash", restoresTo);
        }
        struct stat inTrash {};
        if (::fstatat(chosen->files.get(), trashName.c_str(), &inTrash, AT_SYMLINK_NOFOLLOW) != 0) {
            dropRecord();
            return changed(restoresTo);
        }
        if (!isExpected(inTrash)) {
            // Another entry took the name between the check and the move: it
            // goes back where it was, without replacing what is there now.
            if (::renameat2(chosen->files.get(), trashName.c_str(), heldDirFd, name.c_str(), RENAME_NOREPLACE) == 0) {
                dropRecord();
                return changed(restoresTo);
            }
            // It cannot: it stays in the Trash with its record, where the
            // user sees it, rather than hidden in the trash folder.
            return failure(ESTALE, "changed before it reached the Trash; left in the Trash",
                           chosen->path / "files" / trashName);
        }
        return {};
    }
    return failure(EEXIST, "no free name in the Trash", restoresTo);
}

std::expected<void, Error> moveToTrashRestoringTo(const fs::path& path, const fs::path& restoresTo) {
    if (!path.is_absolute()) return failure(EINVAL, "not an absolute path", path);
    const fs::path entry = path.has_filename() ? path : path.parent_path();
    const std::string name = entry.filename().string();
    if (!isPlainName(name)) return failure(EINVAL, "not a plain name", path);
    UniqueFd folder(::open(entry.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return failure(errno, "cannot open the folder", entry.parent_path());
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno, "cannot examine", path);
    return moveToTrashAt(folder.get(), name, st.st_dev, st.st_ino, restoresTo);
}

std::expected<void, Error> moveToTrash(const fs::path& path) {
    return moveToTrashRestoringTo(path, path.has_filename() ? path : path.parent_path());
}

bool isNameFor(std::string_view trashName, const std::string& name) {
    if (trashName == numberedName(name, 1)) return true;
    // "<stem>.<n><extension>": the number is found from the end, past the
    // extension the name had, and the name made again from it.
    std::string_view rest = trashName;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
        const std::string_view extension = std::string_view(name).substr(dot);
        if (!rest.ends_with(extension)) return false;
        rest.remove_suffix(extension.size());
    }
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == rest.size() || rest.size() - dot > 6) return false;
    int n = 0;
    for (const char c : rest.substr(dot + 1)) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n > 1 && n <= kMaxNumber && numberedName(name, n) == trashName;
}

std::optional<fs::path> recordedOrigin(const fs::path& trashFolder, const std::string& trashName) {
    if (!isPlainName(trashName)) return std::nullopt;
    UniqueFd info(::open((trashFolder / "info").c_str(), kFolderFlags));
    if (!info) return std::nullopt;
    auto text = RegularFile::readAt(info.get(), trashName + std::string(kInfoSuffix), kMaxRecordBytes);
    if (!text) return std::nullopt;
    bool inGroup = false;
    std::optional<std::string> value;
    std::size_t start = 0;
    while (start < text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string_view line = std::string_view(*text).substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            inGroup = line == "[Trash Info]";
        } else if (inGroup && line.starts_with("Path=")) {
            // A second Path makes the record say two things: it says none.
            if (value) return std::nullopt;
            value = std::string(line.substr(5));
        }
    }
    if (!value || value->empty()) return std::nullopt;
    char* decoded = g_uri_unescape_string(value->c_str(), nullptr);
    if (decoded == nullptr) return std::nullopt;
    const fs::path path(decoded);
    g_free(decoded);
    if (path.is_absolute()) return path.lexically_normal();
    // Relative to the top of the file system the trash folder serves:
    // "$top/.Trash-$uid" or "$top/.Trash/$uid".
    fs::path top;
    if (trashFolder.filename().string().starts_with(".Trash-"))
        top = trashFolder.parent_path();
    else if (trashFolder.parent_path().filename() == ".Trash")
        top = trashFolder.parent_path().parent_path();
    else
        return std::nullopt;
    const fs::path joined = (top / path).lexically_normal();
    if (joined.lexically_relative(top).empty() || *joined.lexically_relative(top).begin() == "..") return std::nullopt;
    return joined;
}

std::vector<fs::path> trashFolders(const fs::path& path) {
    std::vector<fs::path> out{homeTrash()};
    if (const fs::path top = mountTop(path.parent_path()); !top.empty()) {
        const std::string uid = uidText();
        out.push_back(top / ".Trash" / uid);
        out.push_back(top / (".Trash-" + uid));
    }
    return out;
}

std::vector<fs::path> trashFoldersAt(int dirFd) {
    std::vector<fs::path> out{homeTrash()};
    auto top = topAt(dirFd);
    if (!top) return out;
    if (const fs::path topPath = pathOf(top->get()); !topPath.empty()) {
        const std::string uid = uidText();
        out.push_back(topPath / ".Trash" / uid);
        out.push_back(topPath / (".Trash-" + uid));
    }
    return out;
}

}  // namespace tessary::Trash
