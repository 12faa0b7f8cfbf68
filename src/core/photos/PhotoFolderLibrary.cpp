/*
 * Keeps an index of one folder's photos and videos in step with the disk, and answers lists,
 * pictures, digests and changes from it. fetchAssets and fetchVideos rescan the folder through
 * refreshLocked; other calls work from the records last loaded or saved, so a file added from
 * outside shows up after the next fetch. Lookups of a single asset copy what they need under
 * mutex_, drop the lock, and then reach the file again through folder descriptors. setFavorite,
 * purge and performChanges build the next lists as copies, save their text, and replace records_
 * or deleted_ once that write succeeded. The index is loaded on first use, so a method touching
 * those lists must call loadIndexLocked first.
 */
#include "core/photos/PhotoFolderLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>

#include "core/photos/PhotoLibraryChangeSet.h"
#include "core/photos/PhotoLibraryFiles.h"
#include "core/photos/PhotoLibraryIndex.h"
#include "core/support/SystemLog.h"
#include "core/support/UserFolders.h"
#include "core/support/Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/Sha256.h"
#include "platform/Trash.h"
#include "platform/image/ImageCodec.h"
#include "platform/media/MediaInput.h"
#include "platform/media/VideoFrameSampler.h"

namespace tessary {

// A file to read, given as an open folder and an entry name in it. dirFd is a plain int, so
// dropping or copying a Source closes nothing: whoever gets one from sourceOf must put dirFd into
// a UniqueFd exactly once, as readWhole and sha256OfOriginal do.
struct PhotoFolderLibrary::Source {
    int dirFd = -1;  // owned
    std::string name;
    bool local = true;
};

namespace {

namespace fs = std::filesystem;
using namespace PhotoLibraryFiles;

// Takes 16 hex digits, the first 64 bits of the digest, of the path as it is spelled: "/a" and
// "/a/" give different names and so different indexes. Changing the length or the spelling would
// leave an existing index unfound.
std::string hexOfRoot(const fs::path& root) { return Sha256::hex(root.string()).substr(0, 16); }

// Without a hook no step fails here, so performChanges can ask at each step unconditionally.
std::optional<Error> injected(const PhotoFolderLibrary::Options& o, std::string_view step) {
    return o.fault ? o.fault(step) : std::nullopt;
}

// What stands for a video in the lists: its picture a second in (the last
// one of a shorter video), from its default video stream, fitted into a
// maxPixel square.
std::optional<Image> posterFrame(const fs::path& file, int maxPixel) {
    auto input = MediaInput::open(file);
    if (!input) return std::nullopt;
    int stream = -1;
    // The first real video stream is the fallback and one marked default wins. With video streams
    // 1 and 2 of which 2 is default the loop ends on 2; with neither marked it stays at 1.
    // Attached pictures are passed over, since cover art is not the film.
    for (const auto& s : input->streams()) {
        if (s.kind != MediaKind::video || s.isAttachedPicture) continue;
        if (stream < 0) stream = s.index;
        if (s.isDefault) {
            stream = s.index;
            break;
        }
    }
    if (stream < 0) return std::nullopt;
    VideoFrameSampler::Options options;
    // A maxPixel of zero or less is raised to 1, so the sampler is never given an empty square.
    options.maxWidth = options.maxHeight = std::max(1, maxPixel);
    auto sampler = VideoFrameSampler::open(std::move(*input), stream, options);
    if (!sampler) return std::nullopt;
    const MediaRational second{1, 1};
    auto frames = sampler->sample(std::span(&second, 1), VideoFrameSampler::Tolerance::keyframe);
    // One time was asked for, so the first result is the one that counts; an empty list and an
    // empty first entry both mean there is no poster.
    if (frames.empty() || !frames.front()) return std::nullopt;
    return std::move(frames.front()->image);
}

// The size of the regular file `rel` below the root, reached without links;
// 0 when there is none.
std::int64_t fileBytes(int rootFd, const std::string& rel) {
    auto parent = openParent(rootFd, rel);
    struct stat st {};
    if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return 0;
    // An empty file gives 0 as well, so a caller testing for more than 0, as changedAssets does,
    // takes an empty companion for a missing one.
    return st.st_size;
}

}  // namespace

fs::path PhotoFolderLibrary::defaultRoot(const Environment& env) {
    return UserFolders::folder(env, UserFolders::Kind::pictures);
}

fs::path PhotoFolderLibrary::defaultIndexFile(const Environment& env, const fs::path& root) {
    return env.dataHome / "Tessary" / "PhotoLibrary" / (hexOfRoot(root) + ".json");
}

PhotoFolderLibrary::Options PhotoFolderLibrary::defaultOptions(const Environment& env, const fs::path& root) {
    Options o;
    o.root = root;
    o.indexFile = defaultIndexFile(env, root);
    o.trashFolder = env.dataHome / "Trash";
    o.moveToTrash = &Trash::moveToTrashAt;
    return o;
}

bool PhotoFolderLibrary::requestAuthorization(const fs::path& root) {
    return folderAccess(root) == FolderAccess::readable;
}

PhotoFolderLibrary::FolderAccess PhotoFolderLibrary::folderAccess(const fs::path& root) {
    struct stat st {};
    // stat follows links, so a root that is itself a link to a folder is accepted. EACCES here
    // means a folder on the way to the root may not be searched; other errors count as missing.
    if (::stat(root.c_str(), &st) != 0) return errno == EACCES ? FolderAccess::refused : FolderAccess::missing;
    if (!S_ISDIR(st.st_mode)) return FolderAccess::missing;
    // R_OK is needed to list the names and X_OK to reach the files behind them; a folder lacking
    // either is refused.
    return ::access(root.c_str(), R_OK | X_OK) == 0 ? FolderAccess::readable : FolderAccess::refused;
}

PhotoFolderLibrary::PhotoFolderLibrary(Options options) : options_(std::move(options)) {
    // Options filled in by hand may leave this empty, and calling an empty std::function throws.
    if (!options_.moveToTrash) options_.moveToTrash = &Trash::moveToTrashAt;
}

PhotoFolderLibrary::~PhotoFolderLibrary() = default;

// The caller holds mutex_, as for the other methods ending in Locked; std::mutex is not recursive,
// so none of them may lock it again.
void PhotoFolderLibrary::loadIndexLocked() {
    if (loaded_) return;
    // Set before the read, so loading is tried once per object: a failed read is not repeated, and
    // later calls go on with what is in memory.
    loaded_ = true;
    auto text = AtomicFile::read(options_.indexFile, kMaxPhotoBytes);
    // No index file yet is the normal first run and not damage. Another read failure counts as
    // damage, so a file that exists but cannot be read is not simply written over.
    bool damaged = !text && text.error().code != ENOENT;
    if (text) {
        auto loaded = PhotoLibraryIndex::parse(*text);
        // Parsing can return good records and the damaged flag together, so the lists are taken
        // over before the flag is acted on.
        records_ = std::move(loaded.live);
        deleted_ = std::move(loaded.deleted);
        damaged = loaded.damaged;
    }
    // The good records are kept; the file as it was is kept aside under a
    // name of its own before a new index takes its place, since what it lost
    // (favourites, dates, identifiers) cannot be read again from the photos.
    if (damaged) keepIndexAsideLocked();
    // What a change cut short by a crash left in the folder.
    recoverInterruptedChanges(options_, records_, deleted_);
}

void PhotoFolderLibrary::keepIndexAsideLocked() {
    auto aside = AtomicFile::setAside(options_.indexFile);
    if (!aside && aside.error().code == ENOENT) return;  // gone meanwhile: nothing to keep
    if (!aside) {
        // Nothing may take its place then: the index is not written.
        indexAsideFailure_ = aside.error();
        SystemLog::sink()(LogLevel::error, "Photos",
                          "A damaged photo index could not be kept aside: " + aside.error().describe());
        return;
    }
    // Private like the index, whatever mode the damaged file had; anything
    // but a file (a folder, a link) is left as it is.
    struct stat st {};
    // chmod follows links, so the lstat check keeps it from changing the mode of whatever a link
    // points to.
    if (::lstat(aside->c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::chmod(aside->c_str(), 0600);
    indexKeptAside_ = *aside;
    SystemLog::sink()(LogLevel::error, "Photos",
                      "A damaged photo index was kept aside as " + aside->filename().string() + ".");
}

std::optional<fs::path> PhotoFolderLibrary::indexKeptAside() {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    return indexKeptAside_;
}

std::string PhotoFolderLibrary::indexTextLocked(const std::vector<Record>& live,
                                                const std::vector<Record>& deleted) const {
    return PhotoLibraryIndex::text(options_.root, live, deleted);
}

std::expected<void, Error> PhotoFolderLibrary::saveIndexLocked(const std::string& text) {
    // Nothing clears this error, so saves keep failing for the life of the object: setFavorite,
    // purge and performChanges then report it, while refreshLocked carries on in memory alone.
    if (indexAsideFailure_) return std::unexpected(*indexAsideFailure_);
    return AtomicFile::write(options_.indexFile, text, {.privateMode = true, .createParents = true});
}

std::vector<PhotoAssetRef> PhotoFolderLibrary::fetchAssets() {
    std::lock_guard lock(mutex_);
    // A root that cannot be opened gives the same empty list as a library without photos;
    // folderAccess tells the two apart.
    if (!refreshLocked()) return {};
    std::vector<PhotoAssetRef> out;
    out.reserve(records_.size());
    // If the root went away since the scan, the photos are still listed, just without the sizes of
    // their paired videos.
    UniqueFd root = openRoot(options_.root);
    for (const auto& r : records_) {
        if (r.video) continue;
        out.push_back(refOf(r));
        // A Live Photo's video leaves the disk with it.
        if (r.pairedVideo && root.valid()) out.back().pairedVideoBytes = fileBytes(root.get(), *r.pairedVideo);
    }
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

// Matches each file found to an old record by path, then by inode, and rebuilds records_ from the
// matches. It runs under the caller's lock, reading of new and changed files included, so other
// calls wait while a large folder is read for the first time. A record whose file is not found is
// dropped from records_ without entering deleted_, which holds what performChanges removed.
bool PhotoFolderLibrary::refreshLocked() {
    loadIndexLocked();
    UniqueFd root = openRoot(options_.root);
    if (!root.valid()) return false;
    Listing listing;
    walk(root.get(), "", 0, listing);
    // A video beside a photo is that Live Photo's motion, not an asset.
    std::vector<Found> found = listing.photos;
    // With IMG_1.jpg beside IMG_1.mov, the video's path lands here and it gets no record of its
    // own. Once the photo is gone, the next scan finds the video unpaired and lists it under a new
    // identifier.
    std::set<std::string> paired;
    for (const auto& f : listing.photos)
        if (auto v = pairedVideoOf(f.rel, listing.videoPaths)) paired.insert(*v);
    for (const auto& f : listing.videos)
        if (!paired.contains(f.rel)) found.push_back(f);

    // Both maps point into records_, which must not be changed until the loop below is done; it is
    // replaced only after that.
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
        // The path is tried first, so a file rewritten by renaming a new one over it keeps its
        // identifier despite the new inode. If a.jpg and b.jpg swap names, the identifiers stay
        // with the names.
        if (auto it = byPath.find(f.rel); it != byPath.end()) old = it->second;
        if (old == nullptr) {
            // An asset moved within the folder keeps its identifier.
            auto it = byInode.find({std::uint64_t(f.st.st_dev), std::uint64_t(f.st.st_ino)});
            // The inode counts only if the old path is gone. When b.jpg is a hard link to a.jpg
            // and both are there, b.jpg is a new asset and a.jpg keeps its record.
            if (it != byInode.end() && !foundPaths.contains(it->second->path)) old = it->second;
        }
        // An identifier is given out once per scan: if x.jpg became y.jpg and z.jpg, two links to
        // one inode, the first found inherits the record and the other starts afresh. A photo
        // renamed to a video's name starts afresh too.
        if (old != nullptr && (usedIds.contains(old->id) || old->video != video)) old = nullptr;
        // Starting from a copy carries over what the scan does not set, such as the favourite
        // mark.
        Record r = old != nullptr ? *old : Record{};
        if (old == nullptr) {
            r.id = Uuid::random().text();
            // "trip/a.jpg" gives "a.jpg", and a name without a slash is taken whole. This is set
            // for new records only, so a later rename keeps the first name.
            const auto slash = f.rel.rfind('/');
            r.originalFilename = slash == std::string::npos ? f.rel : f.rel.substr(slash + 1);
        }
        usedIds.insert(r.id);
        const Date modified = dateFromStat(f.st.st_mtim);
        // Must be worked out before the assignments below overwrite the old values. A change of
        // local counts, so a file whose data has since arrived is read even when its size and time
        // are the same.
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
            // Looked up on each scan, not just for changed files, because a sidecar can come or go
            // without touching the video. The lower-cased name makes the letter case of the
            // video's name irrelevant.
            r.edited = listing.sidecars.contains(lower(stemOf(f.rel) + ".aae"));
            if (changed && r.local) inspectVideoInto(options_.root / f.rel, r);
        } else {
            // Refreshed even for an unchanged photo, since its video may have been added or
            // removed on its own.
            r.pairedVideo = pairedVideoOf(f.rel, listing.videoPaths);
            if (changed && r.local) {
                if (auto parent = openParent(root.get(), f.rel)) {
                    UniqueFd fd(::openat(parent->first.get(), parent->second.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                    if (fd.valid()) inspectInto(fd.get(), f.st, r);
                }
            }
        }
        // Comes after the inspection, so that the file time only fills in for a date that is still
        // not known.
        if (!r.creationDate) r.creationDate = modified;
        next.push_back(std::move(r));
    }
    sortLibraryOrder(next);
    // Comparing the finished texts covers whatever the index stores, the order of the records
    // included. The old text has to be made before records_ is replaced. An empty folder gives
    // equal texts on a first run, which is why a missing index file is tested for as well.
    const std::string before = indexTextLocked(records_, deleted_);
    const std::string after = indexTextLocked(next, deleted_);
    records_ = std::move(next);
    // Written only when something changed, so a rescan of an unchanged
    // folder leaves the index alone. A failed write only costs stability.
    if (before != after || !fs::exists(options_.indexFile)) (void)saveIndexLocked(after);
    return true;
}

// Works on a copy of the record: what is read again for a changed file goes to the caller, while
// records_ and the index wait for the next scan.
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
    UniqueFd root = openRoot(options_.root);
    auto parent = root.valid() ? openParent(root.get(), r.path) : std::nullopt;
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

// Gives nothing for a photo's or a deleted asset's identifier, which thumbnail relies on to tell
// which way to go. The snapshot is taken from the same stat that passed the checks.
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
    UniqueFd root = openRoot(options_.root);
    auto parent = root.valid() ? openParent(root.get(), path) : std::nullopt;
    struct stat st {};
    if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || !isLocal(st))
        return std::nullopt;
    return PhotoVideoFile{options_.root / path, VideoFileSnapshot::of(st)};
}

// Live records are searched first; a deleted one counts only with includeDeleted, which thumbnail
// and sha256OfOriginal set and fullImage does not. Files are looked for after the lock is dropped,
// so the entry may be gone by the time the caller opens it.
std::optional<PhotoFolderLibrary::Source> PhotoFolderLibrary::sourceOf(std::string_view id, bool includeDeleted) {
    std::string path;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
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
            path = d->path;
            device = d->device;
            inode = d->inode;
            size = d->size;
        } else {
            return std::nullopt;
        }
    }
    if (!deleted) {
        UniqueFd root = openRoot(options_.root);
        if (!root.valid()) return std::nullopt;
        auto parent = openParent(root.get(), path);
        if (!parent) return std::nullopt;
        // release() hands the descriptor to the Source; without it the folder would be closed on
        // return.
        return Source{parent->first.release(), parent->second, local};
    }
    // A deleted photo is read from the Trash, found again by its identity,
    // its size and the place its Trash record says it came from: an inode
    // number alone may be another file's once the Trash was emptied.
    const PhotoLibraryTrash::Wanted wanted{device, inode, size, std::nullopt, options_.root / path};
    auto found = PhotoLibraryTrash::find(PhotoLibraryTrash::fileFolders(options_), wanted);
    if (!found) return std::nullopt;
    // Marked local without a look at the file, because the readers test the opened file with
    // isLocal themselves.
    return Source{found->folder.release(), found->name, true};
}

std::optional<std::string> PhotoFolderLibrary::readWhole(const Source& source, std::size_t limit) {
    // Ownership is taken before the first return, so each way out closes the folder. The caller
    // must not use source.dirFd after this call, though the name stays valid.
    UniqueFd dir(source.dirFd);
    if (!source.local) return std::nullopt;
    // O_NONBLOCK: a FIFO in a photo's place fails the type check instead of
    // holding the open.
    UniqueFd fd(::openat(dir.get(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // The checks are made on the open descriptor, so they hold for the very file that is read even
    // if its name is given to another one meanwhile.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !isLocal(st)) return std::nullopt;
    return readFd(fd.get(), limit);
}

std::optional<Image> PhotoFolderLibrary::thumbnail(std::string_view id, int maxPixel) {
    // A video that cannot be opened as a poster ends here with nothing. Photos, deleted assets and
    // videos whose data is not on the machine go on to sourceOf.
    if (auto file = videoFile(id)) return posterFrame(file->path, maxPixel);
    auto source = sourceOf(id, true);
    if (!source) return std::nullopt;
    auto bytes = readWhole(*source, kMaxPhotoBytes);
    if (!bytes) return std::nullopt;
    auto decoded = ImageCodec::decode(*bytes, std::max(1, maxPixel));
    // A picture too large to decode for a thumbnail is left out of the
    // analysis; the log says which and why.
    if (!decoded && decoded.error().code == EFBIG)
        SystemLog::sink()(LogLevel::info, "Photos",
                          "Photo " + std::string(id) + " is left out of the analysis: " + decoded.error().message);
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
    // The encoded bytes are moved out only now, after decoding has read them, so the caller gets
    // the picture and its original file from a single read.
    return PhotoFullImage{std::move(decoded->image), std::move(decoded->metadata), std::move(*bytes), source->name};
}

std::optional<std::string> PhotoFolderLibrary::sha256OfOriginal(std::string_view id) {
    auto source = sourceOf(id, true);
    if (!source) return std::nullopt;
    // Takes the same steps as readWhole, but without its size limit, since the data passes through
    // a 65536-byte buffer.
    UniqueFd dir(source->dirFd);
    if (!source->local) return std::nullopt;
    UniqueFd fd(::openat(dir.get(), source->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !isLocal(st)) return std::nullopt;
    // Streamed: the original is never held whole; a failed read gives no
    // digest rather than the digest of a part.
    Sha256 hash;
    char buf[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        hash.update(buf, static_cast<std::size_t>(n));
    }
    return hash.finishHex();
}

std::vector<PhotoLibraryAsset> PhotoFolderLibrary::assets(const std::vector<std::string>& ids) {
    // The set drops repeated identifiers, and the result follows the order of the index, not that
    // of ids. Unknown identifiers are left out without an error.
    const std::set<std::string> wanted(ids.begin(), ids.end());
    struct Candidate {
        std::string path;
        std::optional<std::string> companion;  // a Live Photo's video
        bool edited = false;                   // a video with its adjustment data beside it
    };
    std::vector<Candidate> candidates;
    std::vector<PhotoLibraryAsset> listed;
    {
        std::lock_guard lock(mutex_);
        loadIndexLocked();
        for (const auto& r : records_) {
            if (!wanted.contains(r.id)) continue;
            // Filled in step with candidates, so one position means the same asset in both; the 0
            // is the companion size, found below once the lock is dropped.
            listed.push_back({r.id, r.size, r.creationDate, r.location, r.favorite, 0, r.path});
            // A companion is set for photos only and edited for videos only, so the two places
            // below that write companionBytes never meet in one asset.
            candidates.push_back({r.path, r.video ? std::nullopt : r.pairedVideo, r.video && r.edited});
        }
    }
    // Only assets whose file is still there exist.
    std::vector<PhotoLibraryAsset> out;
    UniqueFd root = openRoot(options_.root);
    if (!root.valid()) return out;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        auto parent = openParent(root.get(), candidates[i].path);
        struct stat st {};
        if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // The size on disk replaces the recorded one, which may be from before the file was last
        // rewritten.
        listed[i].byteSize = st.st_size;
        // What leaves with it counts in what a change frees.
        if (const auto& companion = candidates[i].companion)
            listed[i].companionBytes = fileBytes(root.get(), *companion);
        if (candidates[i].edited) {
            // The edited mark is from the last scan; if the sidecar has gone since, the companion
            // size stays 0.
            if (auto sidecar = sidecarOf(parent->first.get(), candidates[i].path))
                listed[i].companionBytes = fileBytes(root.get(), *sidecar);
        }
        out.push_back(std::move(listed[i]));
    }
    return out;
}

std::set<std::string> PhotoFolderLibrary::changedAssets(
    const std::map<std::string, std::int64_t, std::less<>>& listedSizes) {
    std::vector<Record> known;
    {
        std::lock_guard lock(mutex_);
        loadIndexLocked();
        for (const auto& r : records_)
            if (listedSizes.contains(r.id)) known.push_back(r);
    }
    std::set<std::string> changed;
    // Each identifier starts as changed and is cleared only when its file proves the same. Unknown
    // identifiers, missing files and a root that cannot be opened therefore come out as changed.
    for (const auto& [id, size] : listedSizes) changed.insert(id);
    UniqueFd root = openRoot(options_.root);
    if (!root.valid()) return changed;
    for (const auto& r : known) {
        auto parent = openParent(root.get(), r.path);
        struct stat st {};
        if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // The size must equal both the listed and the recorded one: listed at 500, then rewritten
        // to 700 and scanned again, the file matches its record but still counts as changed. The
        // lookup cannot miss, because known holds only identifiers from listedSizes.
        const bool same = st.st_size == listedSizes.find(r.id)->second && st.st_size == r.size &&
                          dateFromStat(st.st_mtim) == r.modified && std::uint64_t(st.st_dev) == r.device &&
                          std::uint64_t(st.st_ino) == r.inode;
        // A Live Photo without its video is a plain photo now.
        if (same && (!r.pairedVideo || fileBytes(root.get(), *r.pairedVideo) > 0)) changed.erase(r.id);
    }
    return changed;
}

std::expected<void, Error> PhotoFolderLibrary::setFavorite(std::string_view id, bool favorite) {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.id == id; });
    if (it == records_.end()) return std::unexpected(Error::fromErrno(ENOENT, "no such photo", std::string(id)));
    // The mark is set in a copy, so a failed save leaves memory agreeing with the index on disk.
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
    // Identifiers not in the list are ignored. Once an entry is gone, sourceOf no longer finds the
    // asset, so its thumbnail and digest end with it.
    std::erase_if(next, [&](const Record& r) { return gone.contains(r.id); });
    if (auto w = saveIndexLocked(indexTextLocked(records_, next)); !w) return w;
    deleted_ = std::move(next);
    return {};
}

// Runs in a fixed order: stage the new files, trash the originals, name the new files, save the
// index, then replace the lists in memory. The lock is held throughout, so no other call sees a
// half-made change or alters records_ in between.
std::expected<std::vector<std::string>, PhotoChangeFailure> PhotoFolderLibrary::performChanges(
    const PhotoChangeSet& changes) {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    UniqueFd root = openRoot(options_.root);
    if (!root.valid())
        return std::unexpected(PhotoChangeFailure{Error::fromErrno(errno, "open library", options_.root.string())});
    PhotoLibraryChangeSet steps(root.get(), options_);
    // Once steps exists, each failure has to leave through here, since this is what undoes the
    // work done so far and builds the failure the caller gets.
    auto fail = [&](Error e) -> std::expected<std::vector<std::string>, PhotoChangeFailure> {
        return std::unexpected(steps.undo(std::move(e)));
    };

    // Filled by resourcesToDelete with the identifiers that leave, and used below to split
    // records_.
    std::set<std::string> deleting;
    auto resources = steps.resourcesToDelete(records_, changes, deleting);
    if (!resources) return fail(resources.error());
    auto created = steps.stage(records_, changes.creations);
    if (!created) return fail(created.error());
    if (auto e = injected(options_, "staged")) return fail(*e);
    // The originals leave before their copies are named, so that a copy may
    // take its original's name.
    if (auto trashed = steps.trash(*resources); !trashed) return fail(trashed.error());
    if (auto e = injected(options_, "trashed")) return fail(*e);
    if (auto placed = steps.place(*created); !placed) return fail(placed.error());
    if (auto e = injected(options_, "placed")) return fail(*e);

    // Replacing a.jpg, for example, moves its record with a deletion time to gone, while the new
    // file joins live under its own identifier, possibly at the same path. gone starts from the
    // earlier deletions, which would otherwise be lost.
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
        // The identifier is copied before the record is moved from, and newIds keeps the order of
        // created.
        newIds.push_back(r.id);
        live.push_back(std::move(r));
    }
    // The same order as after a scan, so the next refreshLocked does not rewrite the index merely
    // because records moved.
    sortLibraryOrder(live);
    if (auto e = injected(options_, "commit")) return fail(*e);
    // The last step that can fail. Until it succeeds the lists in memory are untouched, so undoing
    // the files is enough to restore the earlier state.
    if (auto w = saveIndexLocked(indexTextLocked(live, gone)); !w) return fail(w.error());
    records_ = std::move(live);
    deleted_ = std::move(gone);
    // The change stands from here on: a stop here only leaves its note,
    // which the next start drops.
    (void)injected(options_, "saved");
    // Reached only after the save; from here undo must not run, as the index already names the new
    // files.
    steps.finish();
    return newIds;
}

}  // namespace tessary
