#include "core/photos/PhotoLibraryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/media/VideoFileFacts.h"
#include "core/photos/ScreenshotSigns.h"
#include "core/support/Uuid.h"
#include "platform/RegularFile.h"
#include "platform/TakenPlace.h"
#include "platform/image/ImageCodec.h"

namespace tessary::PhotoLibraryFiles {
namespace {

namespace fs = std::filesystem;

// EXIF times carry no zone; they are read as UTC so that a photo's date does
// not move with the machine's time zone.
std::optional<Date> dateFromExif(const std::optional<std::string>& text) {
    if (!text || text->size() < 19) return std::nullopt;
    std::tm tm{};
    if (std::sscanf(text->c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6 ||
        tm.tm_year < 1900 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const time_t t = ::timegm(&tm);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return Date(std::chrono::seconds(t));
}

}  // namespace

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string() : lower(name.substr(dot + 1));
}

bool isPhotoName(std::string_view name) {
    // Every still format the image layer decodes: screenshots on Linux are
    // PNG, downloads and scans often WebP, GIF, TIFF or BMP.
    static const std::set<std::string, std::less<>> kExt = {"jpg",  "jpeg", "heic", "heif", "png",
                                                            "webp", "gif",  "tif",  "tiff", "bmp"};
    return kExt.contains(extensionOf(name));
}

bool isVideoName(std::string_view name) {
    // Every container the media layer opens that cameras, phones and
    // recorders write: MP4 and QuickTime, Matroska and WebM, AVI, 3GPP and
    // the MPEG streams of camcorders and recorders.
    static const std::set<std::string, std::less<>> kExt = {"mov", "mp4", "m4v",  "qt",  "mkv", "webm", "avi", "3gp",
                                                            "3g2", "mts", "m2ts", "m2t", "ts",  "mpg",  "mpeg"};
    return kExt.contains(extensionOf(name));
}

// The adjustment data of an edited video lies beside it under the same stem.
bool isSidecarName(std::string_view name) { return extensionOf(name) == "aae"; }

std::string stemOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

UniqueFd openRoot(const fs::path& root) { return UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

UniqueFd openRootWithoutLinks(const fs::path& root) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, root.c_str(), &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        if (errno != EAGAIN) break;
    }
    if (errno != ENOSYS) return UniqueFd();
    // A kernel without openat2: one component at a time, none a link.
    UniqueFd dir(::open(root.is_absolute() ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const fs::path& part : root.relative_path()) {
        if (!dir || part.empty() || part == ".") continue;
        dir.reset(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return dir;
}

// Opens the folder holding `rel` below rootFd, component by component,
// refusing links; gives the folder and the last component's name.
std::optional<std::pair<UniqueFd, std::string>> openParent(int rootFd, std::string_view rel) {
    if (!PhotoLibraryIndex::isSafeRelative(rel)) return std::nullopt;
    UniqueFd dir(::dup(rootFd));
    if (!dir.valid()) return std::nullopt;
    std::size_t start = 0;
    while (true) {
        const auto slash = rel.find('/', start);
        if (slash == std::string_view::npos) return std::make_pair(std::move(dir), std::string(rel.substr(start)));
        const std::string part(rel.substr(start, slash - start));
        UniqueFd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return std::nullopt;
        dir = std::move(next);
        start = slash + 1;
    }
}

std::optional<std::string> readFd(int fd, std::size_t limit) {
    std::string out;
    char buf[1 << 16];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Date dateFromStat(const struct timespec& ts) {
    using namespace std::chrono;
    const auto d = seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
    return Json::storedDate(Date(duration_cast<system_clock::duration>(d)));
}

bool isLocal(const struct stat& st) { return !(st.st_size > 0 && st.st_blocks == 0); }

// Width, height, creation date and place from a photo's header.
void inspectInto(int fd, const struct stat& st, PhotoLibraryRecord& r) {
    r.width = r.height = 0;
    r.cameraMade = r.screenshotMark = false;
    auto head = readFd(fd, kHeaderBytes);
    if (!head) return;
    r.screenshotMark = ScreenshotSigns::hasToolMark(*head);
    auto info = ImageCodec::inspect(*head);
    if (!info && static_cast<std::size_t>(st.st_size) > head->size() &&
        static_cast<std::size_t>(st.st_size) <= kMaxPhotoBytes && ::lseek(fd, 0, SEEK_SET) == 0) {
        if (auto whole = readFd(fd, kMaxPhotoBytes)) info = ImageCodec::inspect(*whole);
    }
    if (!info) return;
    r.width = info->width;
    r.height = info->height;
    // What the file says wins over what the index had: a date corrected in
    // the file is the date. Without one the index keeps what it knew.
    const auto fields = Exif::read(info->metadata.exif);
    if (auto date = dateFromExif(fields.dateTimeOriginal)) r.creationDate = date;
    if (fields.location) r.location = fields.location;
    r.cameraMade = fields.make.has_value() || fields.model.has_value();
}

PhotoAssetRef refOf(const PhotoLibraryRecord& r) {
    PhotoAssetRef ref;
    ref.localIdentifier = r.id;
    ref.pixelWidth = r.width;
    ref.pixelHeight = r.height;
    ref.byteSize = r.size;
    ref.originalFilename = r.originalFilename;
    ref.relativePath = r.path;
    ref.creationDate = r.creationDate;
    ref.modificationDate = r.modified;
    const auto slash = r.path.rfind('/');
    // A tool's mark says so whatever the name; a name says so unless a
    // camera took the picture.
    ref.isScreenshot =
        r.screenshotMark || (!r.cameraMade && ScreenshotSigns::isScreenshotName(
                                                  slash == std::string::npos ? r.path : r.path.substr(slash + 1)));
    ref.isFavorite = r.favorite;
    ref.isLivePhoto = r.pairedVideo.has_value();
    ref.isReplacement = r.replacement;
    return ref;
}

PhotoVideoAssetRef videoRefOf(const PhotoLibraryRecord& r) {
    PhotoVideoAssetRef ref;
    ref.localIdentifier = r.id;
    ref.pixelWidth = r.width;
    ref.pixelHeight = r.height;
    ref.duration = r.duration;
    ref.relativePath = r.path;
    ref.creationDate = r.creationDate;
    ref.modificationDate = r.modified;
    ref.isFavorite = r.favorite;
    ref.resources.push_back({PhotoResourceType::video, r.originalFilename, r.size});
    if (r.edited) ref.resources.push_back({PhotoResourceType::adjustmentData, std::nullopt, std::nullopt});
    return ref;
}

// Size, duration, creation date and place from a video's container; what
// the container says wins, and without it the index keeps what it knew.
void inspectVideoInto(const fs::path& file, PhotoLibraryRecord& r) {
    const auto facts = VideoFileFacts::probe(file);
    r.width = facts ? facts->pixelWidth : 0;
    r.height = facts ? facts->pixelHeight : 0;
    r.duration = facts ? facts->duration : 0;
    if (!facts) return;
    if (facts->creationDate) r.creationDate = facts->creationDate;
    if (facts->location) r.location = facts->location;
}

// Newest capture first; photos without a date last; ties by path, so the
// order is the same on every run.
void sortLibraryOrder(std::vector<PhotoLibraryRecord>& records) {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        if (a.creationDate && b.creationDate && *a.creationDate != *b.creationDate)
            return *a.creationDate > *b.creationDate;
        if (a.creationDate.has_value() != b.creationDate.has_value()) return a.creationDate.has_value();
        return a.path < b.path;
    });
}

// Every photo, video and sidecar below the root, without following links and
// skipping hidden entries (the library's own staged files among them).
void walk(int dirFd, const std::string& prefix, int depth, Listing& out) {
    if (depth > kMaxDepth) return;
    UniqueFd own(::dup(dirFd));
    DIR* d = own.valid() ? ::fdopendir(own.get()) : nullptr;
    if (d == nullptr) return;
    (void)own.release();
    std::vector<std::string> names;
    while (auto* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name.front() == '.') continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.valid()) walk(sub.get(), rel, depth + 1, out);
        } else if (S_ISREG(st.st_mode)) {
            if (isPhotoName(name)) {
                out.photos.push_back({rel, st});
            } else if (isVideoName(name)) {
                out.videos.push_back({rel, st});
                out.videoPaths.insert(rel);
            } else if (isSidecarName(name)) {
                out.sidecars.insert(lower(rel));
            }
        }
    }
    ::closedir(d);
}

// The names in an open folder ("." and ".." left out); the descriptor stays
// open.
std::vector<std::string> namesIn(int dirFd) {
    std::vector<std::string> out;
    UniqueFd own(::dup(dirFd));
    DIR* d = own ? ::fdopendir(own.get()) : nullptr;
    if (d == nullptr) return out;
    (void)own.release();
    // A duplicate shares its position with the descriptor: a folder listed
    // before is listed again from its start.
    ::rewinddir(d);
    while (auto* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") out.emplace_back(name);
    }
    ::closedir(d);
    return out;
}

// The adjustment sidecar of a video, by the exact name that lies beside it.
std::optional<std::string> sidecarOf(int dirFd, const std::string& rel) {
    const auto slash = rel.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
    const std::string wanted = lower(stemOf(slash == std::string::npos ? rel : rel.substr(slash + 1)) + ".aae");
    for (const auto& name : namesIn(dirFd)) {
        if (lower(name) == wanted) return dir + name;
    }
    return std::nullopt;
}

std::optional<std::string> pairedVideoOf(const std::string& photoRel, const std::set<std::string>& videos) {
    const auto slash = photoRel.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : photoRel.substr(0, slash + 1);
    const std::string stem = lower(stemOf(slash == std::string::npos ? photoRel : photoRel.substr(slash + 1)));
    for (auto it = videos.lower_bound(dir); it != videos.end() && it->starts_with(dir); ++it) {
        const std::string rest = it->substr(dir.size());
        if (rest.find('/') == std::string::npos && lower(stemOf(rest)) == stem) return *it;
    }
    return std::nullopt;
}

// A plain, visible file name safe to create in the root; else a fresh one.
std::string newFileName(std::string_view wanted, std::string_view fallbackExtension) {
    const bool plain = !wanted.empty() && wanted.size() <= 200 && wanted.front() != '.' &&
                       std::all_of(wanted.begin(), wanted.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
    return plain ? std::string(wanted) : Uuid::random().text() + std::string(fallbackExtension);
}

std::expected<void, Error> copyInto(const fs::path& from, int dirFd, const std::string& name,
                                    const TakenPlace::Attributes* kept) {
    auto opened = RegularFile::open(from);
    if (!opened) return std::unexpected(Error::fromErrno(opened.error(), "open", from.string()));
    const UniqueFd in = std::move(*opened);
    UniqueFd out(
        ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kept ? 0600 : 0644));
    if (!out.valid()) return std::unexpected(Error::fromErrno(errno, "create", name));
    char buf[1 << 16];
    while (true) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(Error::fromErrno(errno, "read", from.string()));
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return std::unexpected(Error::fromErrno(errno, "write", name));
            done += w;
        }
    }
    if (kept != nullptr) {
        if (auto applied = TakenPlace::apply(out.get(), *kept); !applied)
            return std::unexpected(Error::fromErrno(applied.error().code, applied.error().message, name));
    }
    if (::fsync(out.get()) != 0) return std::unexpected(Error::fromErrno(errno, "fsync", name));
    return {};
}

}  // namespace tessary::PhotoLibraryFiles
