#include "core/photos/PhotoFolderLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/media/VideoFileFacts.h"
#include "core/support/Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/Sha256.h"
#include "platform/Trash.h"
#include "platform/image/ImageCodec.h"

namespace tessary {

struct PhotoFolderLibrary::Record {
    std::string id;
    std::string path;  // relative to the root
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    Date modified;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<Date> creationDate;
    std::optional<Exif::Location> location;
    bool favorite = false;
    bool local = true;
    std::optional<std::string> originalFilename;
    std::optional<std::string> pairedVideo;  // relative path of a Live Photo's video
    std::optional<Date> deletedAt;
    bool video = false;
    double duration = 0;  // seconds, for a video
    bool edited = false;  // a video with an adjustment sidecar beside it
};

struct PhotoFolderLibrary::Source {
    int dirFd = -1;  // owned
    std::string name;
    bool local = true;
};

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderBytes = 512u << 10;
constexpr std::size_t kMaxPhotoBytes = 512u << 20;
constexpr int kMaxDepth = 32;
constexpr std::string_view kStagedPrefix = ".tessary-staged-";

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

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
    static const std::set<std::string, std::less<>> kExt = {"jpg", "jpeg", "heic", "heif", "png"};
    return kExt.contains(extensionOf(name));
}

bool isVideoName(std::string_view name) {
    const auto e = extensionOf(name);
    return e == "mov" || e == "mp4" || e == "m4v";
}

// The adjustment data of an edited video lies beside it under the same stem.
bool isSidecarName(std::string_view name) { return extensionOf(name) == "aae"; }

std::string stemOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

bool isScreenshotName(std::string_view name) {
    const auto l = lower(name);
    return l.starts_with("screenshot") || l.starts_with("screen shot");
}

// A stored path is used only when it is plainly relative: no empty, "." or
// ".." component, no leading "/".
bool isSafeRelative(std::string_view rel) {
    if (rel.empty() || rel.front() == '/') return false;
    std::size_t start = 0;
    while (start <= rel.size()) {
        const auto slash = rel.find('/', start);
        const auto part = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

Fd openRoot(const fs::path& root) { return Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// Opens the folder holding `rel` below rootFd, component by component,
// refusing links; gives the folder and the last component's name.
std::optional<std::pair<Fd, std::string>> openParent(int rootFd, std::string_view rel) {
    if (!isSafeRelative(rel)) return std::nullopt;
    Fd dir(::dup(rootFd));
    if (!dir.ok()) return std::nullopt;
    std::size_t start = 0;
    while (true) {
        const auto slash = rel.find('/', start);
        if (slash == std::string_view::npos) return std::make_pair(std::move(dir), std::string(rel.substr(start)));
        const std::string part(rel.substr(start, slash - start));
        Fd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok()) return std::nullopt;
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

bool isLocal(const struct stat& st) { return !(st.st_size > 0 && st.st_blocks == 0); }

// Width, height, creation date and place from a photo's header.
void inspectInto(int fd, const struct stat& st, PhotoFolderLibrary::Record& r) {
    r.width = r.height = 0;
    auto head = readFd(fd, kHeaderBytes);
    if (!head) return;
    auto info = ImageCodec::inspect(*head);
    if (!info && static_cast<std::size_t>(st.st_size) > head->size() &&
        static_cast<std::size_t>(st.st_size) <= kMaxPhotoBytes && ::lseek(fd, 0, SEEK_SET) == 0) {
        if (auto whole = readFd(fd, kMaxPhotoBytes)) info = ImageCodec::inspect(*whole);
    }
    if (!info) return;
    r.width = info->width;
    r.height = info->height;
    const auto fields = Exif::read(info->metadata.exif);
    if (!r.creationDate) r.creationDate = dateFromExif(fields.dateTimeOriginal);
    if (!r.location) r.location = fields.location;
}

Json::Value toJson(const PhotoFolderLibrary::Record& r) {
    Json::Value v = {{"id", r.id},       {"path", r.path},     {"device", r.device},
                     {"inode", r.inode}, {"size", r.size},     {"modified", Json::secondsSinceReference(r.modified)},
                     {"width", r.width}, {"height", r.height}, {"favorite", r.favorite},
                     {"local", r.local}};
    if (r.creationDate) v["creationDate"] = Json::secondsSinceReference(*r.creationDate);
    if (r.location) v["location"] = {{"latitude", r.location->latitude}, {"longitude", r.location->longitude}};
    if (r.originalFilename) v["originalFilename"] = *r.originalFilename;
    if (r.pairedVideo) v["pairedVideo"] = *r.pairedVideo;
    if (r.deletedAt) v["deletedAt"] = Json::secondsSinceReference(*r.deletedAt);
    if (r.video) {
        v["mediaType"] = "video";
        v["duration"] = r.duration;
    }
    if (r.edited) v["edited"] = true;
    return v;
}

// Strict: a record with a missing or mistyped field, or an unsafe path, makes
// the index unreadable (std::runtime_error, caught by the loader).
PhotoFolderLibrary::Record recordFromJson(const Json::Value& j) {
    auto bad = [] { throw std::runtime_error("bad photo index record"); };
    if (!j.is_object()) bad();
    auto str = [&](const char* k) {
        auto it = j.find(k);
        if (it == j.end() || !it->is_string()) bad();
        return it->get<std::string>();
    };
    auto num = [&](const char* k) {
        auto it = j.find(k);
        if (it == j.end() || !it->is_number()) bad();
        return *it;
    };
    auto date = [&](const char* k) -> std::optional<Date> {
        auto it = j.find(k);
        if (it == j.end()) return std::nullopt;
        if (!it->is_number()) bad();
        auto d = Json::dateFromReferenceSeconds(it->get<double>());
        if (!d) bad();
        return d;
    };
    auto flag = [&](const char* k) {
        auto it = j.find(k);
        if (it == j.end() || !it->is_boolean()) bad();
        return it->get<bool>();
    };
    PhotoFolderLibrary::Record r;
    r.id = str("id");
    r.path = str("path");
    if (!Uuid::parse(r.id) || !isSafeRelative(r.path)) bad();
    r.device = num("device").get<std::uint64_t>();
    r.inode = num("inode").get<std::uint64_t>();
    r.size = num("size").get<std::int64_t>();
    r.modified = date("modified").value_or(Date{});
    if (!j.contains("modified")) bad();
    r.width = num("width").get<std::int64_t>();
    r.height = num("height").get<std::int64_t>();
    r.favorite = flag("favorite");
    r.local = flag("local");
    r.creationDate = date("creationDate");
    r.deletedAt = date("deletedAt");
    if (auto it = j.find("location"); it != j.end()) {
        if (!it->is_object() || !it->contains("latitude") || !it->contains("longitude") ||
            !(*it)["latitude"].is_number() || !(*it)["longitude"].is_number())
            bad();
        r.location = Exif::Location{(*it)["latitude"].get<double>(), (*it)["longitude"].get<double>()};
    }
    if (j.contains("originalFilename")) r.originalFilename = str("originalFilename");
    if (j.contains("pairedVideo")) {
        r.pairedVideo = str("pairedVideo");
        if (!isSafeRelative(*r.pairedVideo)) bad();
    }
    if (j.contains("mediaType")) {
        if (str("mediaType") != "video") bad();
        r.video = true;
        r.duration = num("duration").get<double>();
    }
    if (j.contains("edited")) r.edited = flag("edited");
    return r;
}

std::string hexOfRoot(const fs::path& root) { return Sha256::hex(root.string()).substr(0, 16); }

PhotoAssetRef refOf(const PhotoFolderLibrary::Record& r) {
    PhotoAssetRef ref;
    ref.localIdentifier = r.id;
    ref.pixelWidth = r.width;
    ref.pixelHeight = r.height;
    ref.byteSize = r.size;
    ref.originalFilename = r.originalFilename;
    ref.creationDate = r.creationDate;
    ref.modificationDate = r.modified;
    const auto slash = r.path.rfind('/');
    ref.isScreenshot = isScreenshotName(slash == std::string::npos ? r.path : r.path.substr(slash + 1));
    ref.isFavorite = r.favorite;
    ref.isLivePhoto = r.pairedVideo.has_value();
    return ref;
}

PhotoVideoAssetRef videoRefOf(const PhotoFolderLibrary::Record& r) {
    PhotoVideoAssetRef ref;
    ref.localIdentifier = r.id;
    ref.pixelWidth = r.width;
    ref.pixelHeight = r.height;
    ref.duration = r.duration;
    ref.creationDate = r.creationDate;
    ref.modificationDate = r.modified;
    ref.isFavorite = r.favorite;
    ref.resources.push_back({PhotoResourceType::video, r.originalFilename, r.size});
    if (r.edited) ref.resources.push_back({PhotoResourceType::adjustmentData, std::nullopt, std::nullopt});
    return ref;
}

// Size, duration, creation date and place from a video's container; a date
// or place the index already remembers wins.
void inspectVideoInto(const fs::path& file, PhotoFolderLibrary::Record& r) {
    const auto facts = VideoFileFacts::probe(file);
    r.width = facts ? facts->pixelWidth : 0;
    r.height = facts ? facts->pixelHeight : 0;
    r.duration = facts ? facts->duration : 0;
    if (!facts) return;
    if (!r.creationDate) r.creationDate = facts->creationDate;
    if (!r.location) r.location = facts->location;
}

// Newest capture first; photos without a date last; ties by path, so the
// order is the same on every run.
void sortLibraryOrder(std::vector<PhotoFolderLibrary::Record>& records) {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        if (a.creationDate && b.creationDate && *a.creationDate != *b.creationDate)
            return *a.creationDate > *b.creationDate;
        if (a.creationDate.has_value() != b.creationDate.has_value()) return a.creationDate.has_value();
        return a.path < b.path;
    });
}

struct Found {
    std::string rel;
    struct stat st;
};

struct Listing {
    std::vector<Found> photos;
    std::vector<Found> videos;
    std::set<std::string> videoPaths;
    std::set<std::string> sidecars;  // lower-case relative paths
};

// Every photo, video and sidecar below the root, without following links and
// skipping hidden entries (the library's own staged files among them).
void walk(int dirFd, const std::string& prefix, int depth, Listing& out) {
    if (depth > kMaxDepth) return;
    Fd own(::dup(dirFd));
    DIR* d = own.ok() ? ::fdopendir(own.get()) : nullptr;
    if (d == nullptr) return;
    own.release();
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
            Fd sub(::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.ok()) walk(sub.get(), rel, depth + 1, out);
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

std::expected<void, Error> copyInto(const fs::path& from, int dirFd, const std::string& name) {
    Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.ok()) return std::unexpected(Error::fromErrno(errno, "open", from.string()));
    Fd out(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.ok()) return std::unexpected(Error::fromErrno(errno, "create", name));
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
    if (::fsync(out.get()) != 0) return std::unexpected(Error::fromErrno(errno, "fsync", name));
    return {};
}

std::optional<Error> injected(const PhotoFolderLibrary::Options& o, std::string_view step) {
    return o.fault ? o.fault(step) : std::nullopt;
}

}  // namespace

fs::path PhotoFolderLibrary::defaultRoot(const Environment& env) {
    // user-dirs.dirs lines look like XDG_PICTURES_DIR="$HOME/Bilder".
    std::ifstream in(env.home / ".config/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("XDG_PICTURES_DIR=\"") || line.back() != '"') continue;
        std::string value = line.substr(18, line.size() - 19);
        if (value.starts_with("$HOME/")) return env.home / value.substr(6);
        if (value.starts_with("/") && value.find("/../") == std::string::npos) return value;
    }
    return env.home / "Pictures";
}

fs::path PhotoFolderLibrary::defaultIndexFile(const Environment& env, const fs::path& root) {
    return env.dataHome / "Tessary" / "PhotoLibrary" / (hexOfRoot(root) + ".json");
}

PhotoFolderLibrary::Options PhotoFolderLibrary::defaultOptions(const Environment& env, const fs::path& root) {
    Options o;
    o.root = root;
    o.indexFile = defaultIndexFile(env, root);
    o.trashFolder = env.dataHome / "Trash";
    o.moveToTrash = [](const fs::path& p) { return Trash::moveToTrash(p); };
    return o;
}

bool PhotoFolderLibrary::requestAuthorization(const fs::path& root) {
    struct stat st {};
    return ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(root.c_str(), R_OK | X_OK) == 0;
}

PhotoFolderLibrary::PhotoFolderLibrary(Options options) : options_(std::move(options)) {
    if (!options_.moveToTrash) options_.moveToTrash = [](const fs::path& p) { return Trash::moveToTrash(p); };
}

PhotoFolderLibrary::~PhotoFolderLibrary() = default;

void PhotoFolderLibrary::loadIndexLocked() {
    if (loaded_) return;
    loaded_ = true;
    auto text = AtomicFile::read(options_.indexFile, kMaxPhotoBytes);
    if (!text) return;
    try {
        const auto doc = Json::Value::parse(*text);
        if (!doc.is_object() || doc.value("version", 0) != 1 || !doc.contains("assets") || !doc.contains("deleted"))
            return;
        std::vector<Record> live, gone;
        for (const auto& j : doc.at("assets")) live.push_back(recordFromJson(j));
        for (const auto& j : doc.at("deleted")) gone.push_back(recordFromJson(j));
        records_ = std::move(live);
        deleted_ = std::move(gone);
    } catch (const std::exception&) {
        // An unreadable index starts over; photos get new identifiers.
        records_.clear();
        deleted_.clear();
    }
}

std::string PhotoFolderLibrary::indexTextLocked(const std::vector<Record>& live,
                                                const std::vector<Record>& deleted) const {
    Json::Value doc = {{"version", 1}, {"root", options_.root.string()}};
    doc["assets"] = Json::Value::array();
    doc["deleted"] = Json::Value::array();
    for (const auto& r : live) doc["assets"].push_back(toJson(r));
    for (const auto& r : deleted) doc["deleted"].push_back(toJson(r));
    return doc.dump(1);
}

std::expected<void, Error> PhotoFolderLibrary::saveIndexLocked(const std::string& text) {
    return AtomicFile::write(options_.indexFile, text, {.privateMode = true, .createParents = true});
}

std::vector<PhotoAssetRef> PhotoFolderLibrary::fetchAssets() {
    std::lock_guard lock(mutex_);
    if (!refreshLocked()) return {};
    std::vector<PhotoAssetRef> out;
    out.reserve(records_.size());
    for (const auto& r : records_)
        if (!r.video) out.push_back(refOf(r));
    return out;
}

std::vector<PhotoVideoAssetRef> PhotoFolderLibrary::fetchVideos() {
    std::lock_guard lock(mutex_);
    if (!refreshLocked()) return {};
    std::vector<PhotoVideoAssetRef> out;
    for (const auto& r : records_)
        if (r.video) out.push_back(videoRefOf(r));
    return out;
}

bool PhotoFolderLibrary::refreshLocked() {
    loadIndexLocked();
    Fd root = openRoot(options_.root);
    if (!root.ok()) return false;
    Listing listing;
    walk(root.get(), "", 0, listing);
    // A video beside a photo is that Live Photo's motion, not an asset.
    std::vector<Found> found = listing.photos;
    std::set<std::string> paired;
    for (const auto& f : listing.photos)
        if (auto v = pairedVideoOf(f.rel, listing.videoPaths)) paired.insert(*v);
    for (const auto& f : listing.videos)
        if (!paired.contains(f.rel)) found.push_back(f);

    std::map<std::string, const Record*> byPath;
    std::map<std::pair<std::uint64_t, std::uint64_t>, const Record*> byInode;
    for (const auto& r : records_) {
        byPath[r.path] = &r;
        byInode[{r.device, r.inode}] = &r;
    }
    std::set<std::string> foundPaths;
    for (const auto& f : found) foundPaths.insert(f.rel);
    std::set<std::string> usedIds;
    std::vector<Record> next;
    next.reserve(found.size());
    for (const auto& f : found) {
        const bool video = isVideoName(f.rel);
        const Record* old = nullptr;
        if (auto it = byPath.find(f.rel); it != byPath.end()) old = it->second;
        if (old == nullptr) {
            // An asset moved within the folder keeps its identifier.
            auto it = byInode.find({std::uint64_t(f.st.st_dev), std::uint64_t(f.st.st_ino)});
            if (it != byInode.end() && !foundPaths.contains(it->second->path)) old = it->second;
        }
        if (old != nullptr && (usedIds.contains(old->id) || old->video != video)) old = nullptr;
        Record r = old != nullptr ? *old : Record{};
        if (old == nullptr) {
            r.id = Uuid::random().text();
            const auto slash = f.rel.rfind('/');
            r.originalFilename = slash == std::string::npos ? f.rel : f.rel.substr(slash + 1);
        }
        usedIds.insert(r.id);
        const Date modified = dateFromStat(f.st.st_mtim);
        const bool changed = old == nullptr || r.size != f.st.st_size || r.modified != modified ||
                             r.device != std::uint64_t(f.st.st_dev) || r.inode != std::uint64_t(f.st.st_ino) ||
                             r.local != isLocal(f.st);
        r.path = f.rel;
        r.device = f.st.st_dev;
        r.inode = f.st.st_ino;
        r.size = f.st.st_size;
        r.modified = modified;
        r.local = isLocal(f.st);
        r.video = video;
        if (video) {
            r.edited = listing.sidecars.contains(lower(stemOf(f.rel) + ".aae"));
            if (changed && r.local) inspectVideoInto(options_.root / f.rel, r);
        } else {
            r.pairedVideo = pairedVideoOf(f.rel, listing.videoPaths);
            if (changed && r.local) {
                if (auto parent = openParent(root.get(), f.rel)) {
                    Fd fd(::openat(parent->first.get(), parent->second.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                    if (fd.ok()) inspectInto(fd.get(), f.st, r);
                }
            }
        }
        if (!r.creationDate) r.creationDate = modified;
        next.push_back(std::move(r));
    }
    sortLibraryOrder(next);
    const std::string before = indexTextLocked(records_, deleted_);
    const std::string after = indexTextLocked(next, deleted_);
    records_ = std::move(next);
    // Written only when something changed, so a rescan of an unchanged
    // folder leaves the index alone. A failed write only costs stability.
    if (before != after || !fs::exists(options_.indexFile)) (void)saveIndexLocked(after);
    return true;
}

std::optional<PhotoVideoAssetRef> PhotoFolderLibrary::video(std::string_view id) {
    Record r;
    {
        std::lock_guard lock(mutex_);
        loadIndexLocked();
        auto it =
            std::find_if(records_.begin(), records_.end(), [&](const Record& x) { return x.video && x.id == id; });
        if (it == records_.end()) return std::nullopt;
        r = *it;
    }
    Fd root = openRoot(options_.root);
    auto parent = root.ok() ? openParent(root.get(), r.path) : std::nullopt;
    struct stat st {};
    if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    // A file rewritten since it was indexed is described as it is now.
    const Date modified = dateFromStat(st.st_mtim);
    if (r.size != st.st_size || r.modified != modified || r.device != std::uint64_t(st.st_dev) ||
        r.inode != std::uint64_t(st.st_ino)) {
        r.size = st.st_size;
        r.modified = modified;
        r.local = isLocal(st);
        if (r.local) inspectVideoInto(options_.root / r.path, r);
    }
    return videoRefOf(r);
}

std::optional<PhotoVideoFile> PhotoFolderLibrary::videoFile(std::string_view id) {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        loadIndexLocked();
        auto it =
            std::find_if(records_.begin(), records_.end(), [&](const Record& x) { return x.video && x.id == id; });
        if (it == records_.end()) return std::nullopt;
        path = it->path;
    }
    Fd root = openRoot(options_.root);
    auto parent = root.ok() ? openParent(root.get(), path) : std::nullopt;
    struct stat st {};
    if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || !isLocal(st))
        return std::nullopt;
    return PhotoVideoFile{options_.root / path, VideoFileSnapshot::of(st)};
}

std::optional<PhotoFolderLibrary::Source> PhotoFolderLibrary::sourceOf(std::string_view id, bool includeDeleted) {
    std::string path;
    std::uint64_t device = 0, inode = 0;
    bool deleted = false, local = true;
    {
        std::lock_guard lock(mutex_);
        loadIndexLocked();
        auto match = [&](const Record& r) { return r.id == id; };
        if (auto it = std::find_if(records_.begin(), records_.end(), match); it != records_.end()) {
            path = it->path;
            device = it->device;
            inode = it->inode;
            local = it->local;
        } else if (auto d = std::find_if(deleted_.begin(), deleted_.end(), match);
                   includeDeleted && d != deleted_.end()) {
            deleted = true;
            device = d->device;
            inode = d->inode;
        } else {
            return std::nullopt;
        }
    }
    if (!deleted) {
        Fd root = openRoot(options_.root);
        if (!root.ok()) return std::nullopt;
        auto parent = openParent(root.get(), path);
        if (!parent) return std::nullopt;
        return Source{parent->first.release(), parent->second, local};
    }
    // A deleted photo is read from the Trash, found again by its identity.
    Fd files(::open((options_.trashFolder / "files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!files.ok()) return std::nullopt;
    Fd scan(::dup(files.get()));
    DIR* d = scan.ok() ? ::fdopendir(scan.get()) : nullptr;
    if (d == nullptr) return std::nullopt;
    scan.release();
    std::optional<Source> out;
    while (auto* e = ::readdir(d)) {
        struct stat st {};
        if (std::string_view(e->d_name) == "." || std::string_view(e->d_name) == "..") continue;
        if (::fstatat(files.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            std::uint64_t(st.st_dev) == device && std::uint64_t(st.st_ino) == inode) {
            out = Source{files.release(), e->d_name, true};
            break;
        }
    }
    ::closedir(d);
    return out;
}

std::optional<std::string> PhotoFolderLibrary::readWhole(const Source& source, std::size_t limit) {
    Fd dir(source.dirFd);
    if (!source.local) return std::nullopt;
    Fd fd(::openat(dir.get(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !isLocal(st)) return std::nullopt;
    return readFd(fd.get(), limit);
}

std::optional<Image> PhotoFolderLibrary::thumbnail(std::string_view id, int maxPixel) {
    auto source = sourceOf(id, true);
    if (!source) return std::nullopt;
    auto bytes = readWhole(*source, kMaxPhotoBytes);
    if (!bytes) return std::nullopt;
    auto decoded = ImageCodec::decode(*bytes, std::max(1, maxPixel));
    if (!decoded) return std::nullopt;
    return std::move(decoded->image);
}

std::optional<PhotoFullImage> PhotoFolderLibrary::fullImage(std::string_view id) {
    auto source = sourceOf(id, false);
    if (!source) return std::nullopt;
    auto bytes = readWhole(*source, kMaxPhotoBytes);
    if (!bytes) return std::nullopt;
    auto decoded = ImageCodec::decode(*bytes);
    if (!decoded) return std::nullopt;
    return PhotoFullImage{std::move(decoded->image), std::move(decoded->metadata)};
}

std::optional<std::string> PhotoFolderLibrary::sha256OfOriginal(std::string_view id) {
    auto source = sourceOf(id, true);
    if (!source) return std::nullopt;
    Fd dir(source->dirFd);
    if (!source->local) return std::nullopt;
    Fd fd(::openat(dir.get(), source->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !isLocal(st)) return std::nullopt;
    // Streamed: the original is never held whole; a failed read gives no
    // digest rather than the digest of a part.
    Sha256 hash;
    char buf[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        hash.update(buf, static_cast<std::size_t>(n));
    }
    return hash.finishHex();
}

std::vector<PhotoLibraryAsset> PhotoFolderLibrary::assets(const std::vector<std::string>& ids) {
    const std::set<std::string> wanted(ids.begin(), ids.end());
    std::vector<std::pair<std::string, std::string>> candidates;  // id, path
    std::vector<PhotoLibraryAsset> listed;
    {
        std::lock_guard lock(mutex_);
        loadIndexLocked();
        for (const auto& r : records_) {
            if (!wanted.contains(r.id)) continue;
            listed.push_back({r.id, r.size, r.creationDate, r.location, r.favorite});
            candidates.push_back({r.id, r.path});
        }
    }
    // Only assets whose file is still there exist.
    std::vector<PhotoLibraryAsset> out;
    Fd root = openRoot(options_.root);
    if (!root.ok()) return out;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        auto parent = openParent(root.get(), candidates[i].second);
        struct stat st {};
        if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        listed[i].byteSize = st.st_size;
        out.push_back(std::move(listed[i]));
    }
    return out;
}

std::expected<void, Error> PhotoFolderLibrary::setFavorite(std::string_view id, bool favorite) {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.id == id; });
    if (it == records_.end()) return std::unexpected(Error::fromErrno(ENOENT, "no such photo", std::string(id)));
    auto next = records_;
    next[std::size_t(it - records_.begin())].favorite = favorite;
    if (auto w = saveIndexLocked(indexTextLocked(next, deleted_)); !w) return w;
    records_ = std::move(next);
    return {};
}

std::vector<PhotoFolderLibrary::DeletedAsset> PhotoFolderLibrary::recentlyDeleted() {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    std::vector<DeletedAsset> out;
    for (const auto& r : deleted_) out.push_back({r.id, r.path, r.deletedAt.value_or(Date{})});
    return out;
}

std::expected<void, Error> PhotoFolderLibrary::purge(const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    const std::set<std::string> gone(ids.begin(), ids.end());
    auto next = deleted_;
    std::erase_if(next, [&](const Record& r) { return gone.contains(r.id); });
    if (auto w = saveIndexLocked(indexTextLocked(records_, next)); !w) return w;
    deleted_ = std::move(next);
    return {};
}

namespace {

struct Trashed {
    fs::path original;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Puts a file that this change moved to the Trash back where it was, and
// removes its Trash information file. Best effort: used only to undo.
void restoreFromTrash(const fs::path& trashFolder, const Trashed& t) {
    Fd files(::open((trashFolder / "files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!files.ok()) return;
    Fd scan(::dup(files.get()));
    DIR* d = scan.ok() ? ::fdopendir(scan.get()) : nullptr;
    if (d == nullptr) return;
    scan.release();
    std::optional<std::string> name;
    while (auto* e = ::readdir(d)) {
        struct stat st {};
        if (::fstatat(files.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            std::uint64_t(st.st_dev) == t.device && std::uint64_t(st.st_ino) == t.inode) {
            name = e->d_name;
            break;
        }
    }
    ::closedir(d);
    if (!name) return;
    if (::renameat2(files.get(), name->c_str(), AT_FDCWD, t.original.c_str(), RENAME_NOREPLACE) == 0)
        ::unlink((trashFolder / "info" / (*name + ".trashinfo")).c_str());
}

}  // namespace

namespace {

// The steps of one change set and what each did, so that a failure can undo
// them all: files staged or placed are removed, files moved to the Trash are
// put back.
class ChangeSteps {
public:
    using Record = PhotoFolderLibrary::Record;

    ChangeSteps(int rootFd, const PhotoFolderLibrary::Options& options) : root_(rootFd), options_(options) {}

    Error undo(Error e) {
        for (auto it = trashed_.rbegin(); it != trashed_.rend(); ++it) restoreFromTrash(options_.trashFolder, *it);
        for (const auto& n : placed_) ::unlinkat(root_, n.c_str(), 0);
        for (const auto& n : staged_) ::unlinkat(root_, n.c_str(), 0);
        return e;
    }

    // The files to move to the Trash: every resource of every asset to
    // delete, each still the file that was listed (and, where asked, still
    // exactly as snapshot).
    std::expected<std::vector<std::string>, Error> resourcesToDelete(const std::vector<Record>& records,
                                                                     const PhotoChangeSet& changes,
                                                                     std::set<std::string>& deleting) {
        std::vector<std::string> resources;
        for (const auto& id : changes.deletions) {
            if (!deleting.insert(id).second) continue;
            auto it = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; });
            if (it == records.end()) return std::unexpected(Error::fromErrno(ENOENT, "no such asset", id));
            auto parent = openParent(root_, it->path);
            struct stat st {};
            if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return std::unexpected(Error::fromErrno(ENOENT, "asset is gone", it->path));
            if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_dev) != it->device || std::uint64_t(st.st_ino) != it->inode)
                return std::unexpected(Error::fromErrno(ESTALE, "asset changed since it was listed", it->path));
            for (const auto& [expectedId, snapshot] : changes.unchangedFiles)
                if (expectedId == id && VideoFileSnapshot::of(st) != snapshot)
                    return std::unexpected(Error::fromErrno(ESTALE, "asset changed since it was read", it->path));
            resources.push_back(it->path);
            std::optional<std::string> companion = it->pairedVideo;
            if (it->video && it->edited) companion = sidecarOf(parent->first.get(), it->path);
            if (companion) {
                auto cp = openParent(root_, *companion);
                struct stat cs {};
                if (cp && ::fstatat(cp->first.get(), cp->second.c_str(), &cs, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(cs.st_mode))
                    resources.push_back(*companion);
            }
        }
        return resources;
    }

    // Copies every new file in under a hidden name the folder walk skips.
    std::expected<std::vector<Record>, Error> stage(const std::vector<PhotoNewAsset>& creations) {
        std::vector<Record> created;
        for (const auto& c : creations) {
            const std::string name = std::string(kStagedPrefix) + Uuid::random().text();
            if (auto r = copyInto(c.file, root_, name); !r) {
                ::unlinkat(root_, name.c_str(), 0);
                return std::unexpected(r.error());
            }
            staged_.push_back(name);
            Record rec;
            rec.id = Uuid::random().text();
            rec.video = isVideoName(c.file.filename().string());
            rec.creationDate = c.creationDate;
            rec.location = c.location;
            rec.favorite = c.isFavorite;
            rec.originalFilename = c.originalFilename;
            created.push_back(std::move(rec));
        }
        return created;
    }

    // Gives the staged files their visible names and reads what they are.
    std::expected<void, Error> place(std::vector<Record>& created) {
        for (std::size_t i = 0; i < created.size(); ++i) {
            auto& rec = created[i];
            const std::string fallback = rec.video ? ".mov" : ".heic";
            std::string name = newFileName(rec.originalFilename.value_or(""), fallback);
            if (::renameat2(root_, staged_[i].c_str(), root_, name.c_str(), RENAME_NOREPLACE) != 0) {
                name = Uuid::random().text() + fallback;
                if (::renameat2(root_, staged_[i].c_str(), root_, name.c_str(), RENAME_NOREPLACE) != 0)
                    return std::unexpected(Error::fromErrno(errno, "place new asset", name));
            }
            staged_[i].clear();
            placed_.push_back(name);
            struct stat st {};
            Fd fd(::openat(root_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
                return std::unexpected(Error::fromErrno(errno, "open new asset", name));
            rec.path = name;
            rec.device = st.st_dev;
            rec.inode = st.st_ino;
            rec.size = st.st_size;
            rec.modified = dateFromStat(st.st_mtim);
            const auto creation = rec.creationDate;
            const auto location = rec.location;
            if (rec.video)
                inspectVideoInto(options_.root / name, rec);
            else
                inspectInto(fd.get(), st, rec);
            // The replaced asset's date and place win over what the file says.
            if (creation) rec.creationDate = creation;
            if (location) rec.location = location;
        }
        std::erase(staged_, std::string());
        return {};
    }

    std::expected<void, Error> trash(const std::vector<std::string>& resources) {
        for (const auto& rel : resources) {
            const fs::path full = options_.root / rel;
            struct stat st {};
            if (::lstat(full.c_str(), &st) != 0) return std::unexpected(Error::fromErrno(errno, "asset is gone", rel));
            if (auto r = options_.moveToTrash(full); !r) return std::unexpected(r.error());
            trashed_.push_back({full, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)});
        }
        return {};
    }

private:
    // The adjustment sidecar of a video, by the exact name that lies beside it.
    std::optional<std::string> sidecarOf(int dirFd, const std::string& rel) {
        const auto slash = rel.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
        const std::string wanted = lower(stemOf(slash == std::string::npos ? rel : rel.substr(slash + 1)) + ".aae");
        Fd own(::dup(dirFd));
        DIR* d = own.ok() ? ::fdopendir(own.get()) : nullptr;
        if (d == nullptr) return std::nullopt;
        own.release();
        std::optional<std::string> out;
        while (auto* e = ::readdir(d))
            if (lower(e->d_name) == wanted) {
                out = dir + e->d_name;
                break;
            }
        ::closedir(d);
        return out;
    }

    int root_;
    const PhotoFolderLibrary::Options& options_;
    std::vector<std::string> staged_, placed_;
    std::vector<Trashed> trashed_;
};

}  // namespace

std::expected<std::vector<std::string>, Error> PhotoFolderLibrary::performChanges(const PhotoChangeSet& changes) {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    Fd root = openRoot(options_.root);
    if (!root.ok()) return std::unexpected(Error::fromErrno(errno, "open library", options_.root.string()));
    ChangeSteps steps(root.get(), options_);
    auto fail = [&](Error e) -> std::expected<std::vector<std::string>, Error> {
        return std::unexpected(steps.undo(std::move(e)));
    };

    std::set<std::string> deleting;
    auto resources = steps.resourcesToDelete(records_, changes, deleting);
    if (!resources) return fail(resources.error());
    auto created = steps.stage(changes.creations);
    if (!created) return fail(created.error());
    if (auto e = injected(options_, "staged")) return fail(*e);
    if (auto placed = steps.place(*created); !placed) return fail(placed.error());
    if (auto e = injected(options_, "placed")) return fail(*e);
    if (auto trashed = steps.trash(*resources); !trashed) return fail(trashed.error());
    if (auto e = injected(options_, "trashed")) return fail(*e);

    std::vector<Record> live, gone = deleted_;
    const Date now = Json::storedDate(std::chrono::system_clock::now());
    for (const auto& r : records_) {
        if (!deleting.contains(r.id)) {
            live.push_back(r);
            continue;
        }
        Record d = r;
        d.deletedAt = now;
        gone.push_back(std::move(d));
    }
    std::vector<std::string> newIds;
    for (auto& r : *created) {
        newIds.push_back(r.id);
        live.push_back(std::move(r));
    }
    sortLibraryOrder(live);
    if (auto e = injected(options_, "commit")) return fail(*e);
    if (auto w = saveIndexLocked(indexTextLocked(live, gone)); !w) return fail(w.error());
    records_ = std::move(live);
    deleted_ = std::move(gone);
    return newIds;
}

}  // namespace tessary
