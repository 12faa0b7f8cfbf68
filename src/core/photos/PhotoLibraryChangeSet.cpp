#include "core/photos/PhotoLibraryChangeSet.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>

#include "core/media/FreeSiblingName.h"
#include "core/photos/PhotoLibraryFiles.h"
#include "core/support/Json.h"
#include "core/support/SystemLog.h"
#include "core/support/Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"
#include "platform/Trash.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using namespace PhotoLibraryFiles;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool sameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
    return S_ISREG(st.st_mode) && std::uint64_t(st.st_dev) == device && std::uint64_t(st.st_ino) == inode;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The staged copy `name` of the root as written: its inode, size and the
// SHA-256 of its content, read through the descriptor it is checked on.
struct CopyFacts {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::string sha256;
};
std::expected<CopyFacts, Error> copyFacts(int dirFd, const std::string& name) {
    auto opened = RegularFile::openAt(dirFd, name);
    if (!opened) return std::unexpected(Error::fromErrno(opened.error(), "staged copy is gone", name));
    struct stat st {};
    if (::fstat(opened->get(), &st) != 0) return std::unexpected(Error::fromErrno(errno, "staged copy is gone", name));
    auto hash = Sha256::hashOpenFile(opened->get(), name);
    if (!hash) return std::unexpected(hash.error());
    return CopyFacts{std::uint64_t(st.st_ino), std::uint64_t(st.st_size), std::move(*hash)};
}

// Whether `name` of the folder open at `dirFd` is the noted copy: a regular
// file of its size and content.
bool isNotedCopy(int dirFd, const std::string& name, const PhotoChangeJournal::Copy& c) {
    if (!c.size || !c.sha256) return false;
    auto opened = RegularFile::openAt(dirFd, name);
    struct stat st {};
    if (!opened || ::fstat(opened->get(), &st) != 0 || std::uint64_t(st.st_size) != *c.size) return false;
    auto hash = Sha256::hashOpenFile(opened->get(), name);
    return hash && *hash == *c.sha256;
}

// Whether `path`, followed as any program follows it, leads to the folder
// open at `fd`.
bool leadsTo(const fs::path& path, int fd) {
    struct stat viaPath {};
    struct stat viaFd {};
    return ::stat(path.c_str(), &viaPath) == 0 && ::fstat(fd, &viaFd) == 0 && viaPath.st_dev == viaFd.st_dev &&
           viaPath.st_ino == viaFd.st_ino;
}

// Moves `name` of `fromFd` into `toFd` under the first free name made from
// `wanted` ("a-1.jpg", ...), as the folder cleanup names a replacement;
// anything in the way, a dangling link included, is taken, and the rename
// never replaces. The name taken, or the errno that stopped it.
std::expected<std::string, int> intoFreeName(int fromFd, const std::string& name, int toFd, const std::string& wanted) {
    const std::string stem = stemOf(wanted);
    const std::string suffix = wanted.substr(stem.size());
    const auto isFree = [&](const fs::path& candidate) {
        struct stat st {};
        return ::fstatat(toFd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string candidate = FreeSiblingName::first({}, stem, suffix, isFree).string();
        if (::renameat2(fromFd, name.c_str(), toFd, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

// The listed asset `id`, reached again from the root without links and
// still the file that was listed: its record, its folder held open, its name
// there and what it is now.
struct Listed {
    const PhotoLibraryRecord* record = nullptr;
    UniqueFd folder;
    std::string name;
    struct stat st {};
};
std::expected<Listed, Error> reachListed(int rootFd, const std::vector<PhotoLibraryRecord>& records,
                                         const std::string& id) {
    auto it = std::find_if(records.begin(), records.end(), [&](const PhotoLibraryRecord& r) { return r.id == id; });
    if (it == records.end()) return std::unexpected(Error::fromErrno(ENOENT, "no such asset", id));
    auto parent = openParent(rootFd, it->path);
    Listed out;
    if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(Error::fromErrno(ENOENT, "asset is gone", it->path));
    if (!sameFile(out.st, it->device, it->inode))
        return std::unexpected(Error::fromErrno(ESTALE, "asset changed since it was listed", it->path));
    out.record = &*it;
    out.folder = std::move(parent->first);
    out.name = std::move(parent->second);
    return out;
}

// A new private folder in the root for a file on its way to the Trash.
// The new extension written as the original's is: a camera's "IMG_1.JPG"
// becomes "IMG_1.HEIC" beside its neighbours, not "IMG_1.heic".
std::string inCaseOf(std::string_view original, const std::string& ext) {
    const auto dot = original.rfind('.');
    if (dot == std::string_view::npos) return ext;
    const std::string_view was = original.substr(dot + 1);
    const bool upper = std::ranges::any_of(was, [](unsigned char c) { return std::isupper(c); }) &&
                       std::ranges::none_of(was, [](unsigned char c) { return std::islower(c); });
    if (!upper) return ext;
    std::string out = ext;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> makeTrashingFolder(int rootFd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = std::string(kTrashingPrefix) + Uuid::random().text();
        if (::mkdirat(rootFd, name.c_str(), 0700) == 0) return name;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// The trash folders a file of the root may have been moved into: the
// library's own, then those of the file system holding the root.
std::vector<fs::path> trashFoldersOf(int rootFd, const PhotoFolderLibrary::Options& options) {
    std::vector<fs::path> out{options.trashFolder};
    for (const fs::path& folder : Trash::trashFoldersAt(rootFd)) {
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    }
    return out;
}

// Takes a file found in the Trash back to `name` of the folder held open,
// never replacing anything, and drops its Trash record. False when the name
// is taken.
bool backFromTrash(const PhotoLibraryTrash::Found& found, int parentFd, const std::string& name) {
    if (::renameat2(found.folder.get(), found.name.c_str(), parentFd, name.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    ::unlink((found.trashFolder / "info" / (found.name + ".trashinfo")).c_str());
    return true;
}

// The folder `rel` below the root ("" for the root), reached without links.
UniqueFd openFolder(int rootFd, const std::string& rel) {
    if (rel.empty()) return UniqueFd(::dup(rootFd));
    auto parent = openParent(rootFd, rel);
    if (!parent) return UniqueFd();
    return UniqueFd(::openat(parent->first.get(), parent->second.c_str(), kFolderFlags));
}

bool isStagedName(std::string_view name) { return name.starts_with(kStagedPrefix) && name.find('/') == name.npos; }

// The lock a process holds on a library while it changes it
// ("<index stem>-changing.lock"): another process (the tool beside the
// window) waits for it to change the library, and never takes a change
// under way for one a crash cut short. The kernel lets go of it when the
// process ends, however it ends. The lock file is made by the first change;
// without one no change is under way. None when it cannot be had without
// waiting and `wait` is false; an unusable lock file costs only the guard.
struct ChangeLock {
    UniqueFd fd;
    bool busy = false;
};
ChangeLock lockChanges(const fs::path& journal, bool wait) {
    std::error_code ec;
    if (wait) fs::create_directories(journal.parent_path(), ec);
    const fs::path path = journal.parent_path() / (journal.stem().string() + ".lock");
    const int create = wait ? O_CREAT : 0;
    ChangeLock out{UniqueFd(::open(path.c_str(), O_RDWR | create | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600))};
    if (!out.fd) return out;
    while (::flock(out.fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EINTR) continue;
        out.busy = errno == EWOULDBLOCK;
        out.fd.reset();
        break;
    }
    return out;
}

}  // namespace

PhotoLibraryChangeSet::PhotoLibraryChangeSet(int rootFd, const PhotoFolderLibrary::Options& options)
    : root_(rootFd),
      options_(options),
      journal_(PhotoChangeJournal::pathFor(options.indexFile)),
      lock_(lockChanges(journal_, true).fd) {}

std::expected<std::vector<PhotoLibraryChangeSet::Resource>, Error> PhotoLibraryChangeSet::resourcesToDelete(
    const std::vector<Record>& records, const PhotoChangeSet& changes, std::set<std::string>& deleting) {
    std::vector<Resource> resources;
    for (const auto& id : changes.deletions) {
        if (!deleting.insert(id).second) continue;
        auto found = reachListed(root_, records, id);
        if (!found) return std::unexpected(found.error());
        const Record* it = found->record;
        const struct stat& st = found->st;
        for (const auto& [expectedId, snapshot] : changes.unchangedFiles)
            if (expectedId == id && VideoFileSnapshot::of(st) != snapshot)
                return std::unexpected(Error::fromErrno(ESTALE, "asset changed since it was read", it->path));
        resources.push_back({it->path, it->device, it->inode, std::int64_t(st.st_size), st.st_mtim});
        std::optional<std::string> companion = it->pairedVideo;
        if (it->video && it->edited) companion = sidecarOf(found->folder.get(), it->path);
        if (companion) {
            auto cp = openParent(root_, *companion);
            struct stat cs {};
            if (cp && ::fstatat(cp->first.get(), cp->second.c_str(), &cs, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(cs.st_mode))
                resources.push_back({*companion, std::uint64_t(cs.st_dev), std::uint64_t(cs.st_ino),
                                     std::int64_t(cs.st_size), cs.st_mtim});
        }
        deletions_.push_back(id);
    }
    leaving_.insert(leaving_.end(), resources.begin(), resources.end());
    return resources;
}

std::expected<void, Error> PhotoLibraryChangeSet::writeNote(const std::vector<Record>& created,
                                                            const std::vector<CopyMade>& copies) const {
    PhotoChangeJournal::Note note;
    struct stat root {};
    if (::fstat(root_, &root) != 0) return std::unexpected(Error::fromErrno(errno, "open library"));
    // The folder the change runs in: the next start acts on the note only
    // there, whatever the library's path leads to by then.
    note.root = PhotoChangeJournal::Identity{std::uint64_t(root.st_dev), std::uint64_t(root.st_ino)};
    for (const auto& r : leaving_) note.originals.push_back({r.rel, r.device, r.inode, r.size, r.modified});
    note.deletions = deletions_;
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        const Staged& s = staged_[i];
        PhotoChangeJournal::Copy c{created[i].id, s.name, s.folderRel, s.wanted, 0, 0, std::nullopt, std::nullopt};
        if (i < copies.size()) {
            c.device = std::uint64_t(root.st_dev);
            c.inode = copies[i].inode;
            c.size = copies[i].size;
            c.sha256 = copies[i].sha256;
        }
        note.copies.push_back(std::move(c));
    }
    return PhotoChangeJournal::write(journal_, note);
}

std::expected<std::vector<PhotoLibraryChangeSet::Record>, Error> PhotoLibraryChangeSet::stage(
    const std::vector<Record>& records, const std::vector<PhotoNewAsset>& creations) {
    std::vector<Record> created;
    // First every name and place, noted before any file is made or moves.
    for (const auto& c : creations) {
        Record rec;
        rec.id = Uuid::random().text();
        rec.video = isVideoName(c.file.filename().string());
        rec.creationDate = c.creationDate;
        rec.location = c.location;
        rec.favorite = c.isFavorite;
        rec.originalFilename = c.originalFilename;
        Staged s;
        if (c.madeFrom) {
            // The copy goes where its original lies, reached now and held
            // open, and takes its name and times: the user's folders, names
            // and dates are theirs.
            auto found = reachListed(root_, records, *c.madeFrom);
            if (!found) return std::unexpected(found.error());
            const std::string& path = found->record->path;
            const std::string& name = found->name;
            s.kept = TakenPlace::Attributes::of(found->st);
            s.folder = std::move(found->folder);
            const auto slash = path.rfind('/');
            s.folderRel = slash == std::string::npos ? std::string() : path.substr(0, slash);
            const std::string ext = extensionOf(c.file.filename().string());
            s.wanted = extensionOf(name) == ext ? name : stemOf(name) + (ext.empty() ? "" : "." + inCaseOf(name, ext));
            rec.replacement = true;
        } else {
            s.folder = UniqueFd(::dup(root_));
            if (!s.folder) return std::unexpected(Error::fromErrno(errno, "open library"));
            s.wanted = newFileName(c.originalFilename, rec.video ? ".mov" : ".heic");
        }
        s.name = std::string(kStagedPrefix) + Uuid::random().text();
        staged_.push_back(std::move(s));
        created.push_back(std::move(rec));
    }
    if (leaving_.empty() && staged_.empty()) return created;
    if (auto noted = writeNote(created, {}); !noted) {
        staged_.clear();
        return std::unexpected(noted.error());
    }
    // Then the copies, and their identities, sizes and contents noted, so
    // that a copy is found again by what it is, never by an inode number
    // alone: one handed out again after the Trash was emptied names another
    // file.
    std::vector<CopyMade> copies;
    for (std::size_t i = 0; i < creations.size(); ++i) {
        Staged& s = staged_[i];
        if (auto r = copyInto(creations[i].file, root_, s.name, s.kept ? &*s.kept : nullptr); !r) {
            ::unlinkat(root_, s.name.c_str(), 0);
            return std::unexpected(r.error());
        }
        auto made = copyFacts(root_, s.name);
        if (!made) return std::unexpected(made.error());
        copies.push_back({made->inode, made->size, std::move(made->sha256)});
    }
    if (!copies.empty()) {
        if (auto noted = writeNote(created, copies); !noted) return std::unexpected(noted.error());
    }
    return created;
}

std::expected<std::string, Error> PhotoLibraryChangeSet::placeOne(Staged& s) {
    // A folder on another file system than the root's cannot take it (nor
    // could its original have left for the Trash): the change fails.
    auto name = intoFreeName(root_, s.name, s.folder.get(), s.wanted);
    if (!name) return std::unexpected(Error::fromErrno(name.error(), "place new asset", s.wanted));
    s.name.clear();
    return *name;
}

std::expected<void, Error> PhotoLibraryChangeSet::place(std::vector<Record>& created) {
    for (std::size_t i = 0; i < created.size(); ++i) {
        auto& rec = created[i];
        Staged& s = staged_[i];
        auto name = placeOne(s);
        if (!name) return std::unexpected(name.error());
        auto opened = RegularFile::openAt(s.folder.get(), *name);
        if (!opened) return std::unexpected(Error::fromErrno(opened.error(), "open new asset", *name));
        const UniqueFd fd = std::move(*opened);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::fromErrno(errno, "open new asset", *name));
        placed_.push_back({UniqueFd(::dup(s.folder.get())), *name, std::uint64_t(st.st_ino)});
        rec.path = s.folderRel.empty() ? *name : s.folderRel + "/" + *name;
        if (rec.replacement) rec.originalFilename = *name;
        rec.device = st.st_dev;
        rec.inode = st.st_ino;
        rec.size = st.st_size;
        rec.modified = dateFromStat(st.st_mtim);
        const auto creation = rec.creationDate;
        const auto location = rec.location;
        if (rec.video)
            inspectVideoInto(options_.root / rec.path, rec);
        else
            inspectInto(fd.get(), st, rec);
        // The replaced asset's date and place win over what the file says.
        if (creation) rec.creationDate = creation;
        if (location) rec.location = location;
        // Reading it just now may have moved its access time.
        if (s.kept) (void)TakenPlace::apply(fd.get(), *s.kept);
    }
    return {};
}

std::expected<void, Error> PhotoLibraryChangeSet::trash(const std::vector<Resource>& resources) {
    for (const auto& r : resources) {
        if (auto moved = trashOne(r); !moved) return moved;
    }
    return {};
}

std::expected<void, Error> PhotoLibraryChangeSet::trashOne(const Resource& r) {
    // Reached again, without links, and still the file that was listed.
    auto parent = openParent(root_, r.rel);
    if (!parent) return std::unexpected(Error::fromErrno(ESTALE, "asset's folder changed since it was listed", r.rel));
    const std::string& name = parent->second;
    struct stat st {};
    if (::fstatat(parent->first.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(Error::fromErrno(errno, "asset is gone", r.rel));
    if (!sameFile(st, r.device, r.inode))
        return std::unexpected(Error::fromErrno(ESTALE, "asset changed since it was listed", r.rel));
    // Into a private folder of the root by descriptor: from there on, no
    // folder on the way can be swapped.
    const auto folder = makeTrashingFolder(root_);
    if (!folder) return std::unexpected(Error::fromErrno(errno, "cannot make a folder in the library", r.rel));
    UniqueFd waiting(::openat(root_, folder->c_str(), kFolderFlags));
    const auto dropFolder = [&] { (void)::unlinkat(root_, folder->c_str(), AT_REMOVEDIR); };
    if (!waiting ||
        ::renameat2(parent->first.get(), name.c_str(), waiting.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        dropFolder();
        return std::unexpected(Error::fromErrno(err, "cannot move the asset", r.rel));
    }
    const auto putBack = [&](Error e) -> std::expected<void, Error> {
        bringBack(waiting.get(), *folder, parent->first.get(), r.rel, name);
        dropFolder();
        return std::unexpected(std::move(e));
    };
    struct stat moved {};
    if (::fstatat(waiting.get(), name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(moved, r.device, r.inode))
        return putBack(Error::fromErrno(ESTALE, "asset changed while it was moved", r.rel));
    // The Trash records the file as coming from the library's path: that
    // path must lead where the file was.
    if (!placeStands(parent->first.get(), r.rel))
        return putBack(Error::fromErrno(ESTALE, "the library folder changed since it was listed", r.rel));
    if (auto t = options_.moveToTrash(waiting.get(), name, moved.st_dev, moved.st_ino, options_.root / r.rel); !t)
        return putBack(t.error());
    // As it went: the undo finds it in the Trash by all of it.
    Resource gone = r;
    gone.size = std::int64_t(moved.st_size);
    gone.modified = moved.st_mtim;
    Trashed done{std::move(parent->first), name, std::move(gone)};
    dropFolder();
    // Swapped while the file left: it went from the right folder, but its
    // record leads elsewhere and the change is not the one that was checked.
    if (!placeStands(done.parent.get(), r.rel)) {
        restore(done);
        return std::unexpected(Error::fromErrno(ESTALE, "the library folder changed while the asset left", r.rel));
    }
    trashed_.push_back(std::move(done));
    return {};
}

bool PhotoLibraryChangeSet::placeStands(int parentFd, const std::string& rel) const {
    const fs::path folder = fs::path(rel).parent_path();
    return leadsTo(options_.root, root_) && leadsTo(folder.empty() ? options_.root : options_.root / folder, parentFd);
}

void PhotoLibraryChangeSet::bringBack(int waitingFd, const std::string& folder, int parentFd, const std::string& rel,
                                      const std::string& name) {
    struct stat st {};
    if (::fstatat(waitingFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (::renameat2(waitingFd, name.c_str(), parentFd, name.c_str(), RENAME_NOREPLACE) == 0) return;
    // Its name was taken meanwhile, and nothing is replaced: a free name
    // beside it, else in the root, else it stays where it waits.
    const fs::path relFolder = fs::path(rel).parent_path();
    const std::pair<int, fs::path> places[] = {{parentFd, options_.root / relFolder}, {root_, options_.root}};
    for (const auto& [dirFd, shown] : places) {
        if (auto kept = intoFreeName(waitingFd, name, dirFd, name)) {
            keptAs_.push_back(shown / *kept);
            return;
        }
    }
    keptAs_.push_back(options_.root / folder / name);
}

std::vector<fs::path> PhotoLibraryChangeSet::trashFileFolders() const { return trashFoldersOf(root_, options_); }

void PhotoLibraryChangeSet::restore(const Trashed& t) {
    const Resource& r = t.resource;
    auto found =
        PhotoLibraryTrash::find(trashFileFolders(), {r.device, r.inode, r.size, r.modified, options_.root / r.rel});
    if (!found) return;
    if (!backFromTrash(*found, t.parent.get(), t.name)) keptAs_.push_back(found->trashFolder / "files" / found->name);
}

PhotoChangeFailure PhotoLibraryChangeSet::undo(Error e) {
    // The copies go first: one may hold its original's name.
    for (const auto& p : placed_) {
        struct stat st {};
        if (p.folder && ::fstatat(p.folder.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            std::uint64_t(st.st_ino) == p.inode)
            ::unlinkat(p.folder.get(), p.name.c_str(), 0);
    }
    for (auto it = trashed_.rbegin(); it != trashed_.rend(); ++it) restore(*it);
    for (const auto& s : staged_)
        if (!s.name.empty()) ::unlinkat(root_, s.name.c_str(), 0);
    // What could not go back is said in the failure; a later start would
    // meet the same names taken.
    PhotoChangeJournal::remove(journal_);
    return PhotoChangeFailure{std::move(e), std::move(keptAs_)};
}

void PhotoLibraryChangeSet::finish() { PhotoChangeJournal::remove(journal_); }

std::vector<fs::path> PhotoLibraryTrash::fileFolders(const PhotoFolderLibrary::Options& options) {
    std::vector<fs::path> out{options.trashFolder};
    // A library on a volume of its own has its files trashed on that volume.
    for (const fs::path& folder : Trash::trashFolders(options.root / ".")) {
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    }
    return out;
}

std::optional<PhotoLibraryTrash::Found> PhotoLibraryTrash::find(const std::vector<fs::path>& folders,
                                                                const Wanted& wanted) {
    const std::optional<fs::path> origin =
        wanted.origin ? std::optional(wanted.origin->lexically_normal()) : std::nullopt;
    for (const fs::path& folder : folders) {
        UniqueFd files(::open((folder / "files").c_str(), kFolderFlags));
        if (!files) continue;
        for (const auto& name : namesIn(files.get())) {
            struct stat st {};
            if (::fstatat(files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameFile(st, wanted.device, wanted.inode))
                continue;
            // One inode is one file at a time: a match on it that fails the
            // rest is another file, and the one wanted is not here.
            if (wanted.size && std::int64_t(st.st_size) != *wanted.size) return std::nullopt;
            if (wanted.modified && !sameTime(st.st_mtim, *wanted.modified)) return std::nullopt;
            if (origin &&
                (!Trash::isNameFor(name, origin->filename().string()) || Trash::recordedOrigin(folder, name) != origin))
                return std::nullopt;
            return Found{std::move(files), name, folder};
        }
    }
    return std::nullopt;
}

fs::path PhotoChangeJournal::pathFor(const fs::path& indexFile) {
    return indexFile.parent_path() / (indexFile.stem().string() + "-changing.json");
}

namespace {

using PhotoChangeJournal::kMaxNoteBytes;

std::optional<std::uint64_t> unsignedAt(const Json::Value& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

// A member a note written before it existed lacks: absent leaves `out`
// empty; present, it must be an unsigned integer, else the note is not one.
bool optionalUnsigned(const Json::Value& j, const char* key, std::optional<std::uint64_t>& out) {
    const auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number_unsigned()) return false;
    out = it->get<std::uint64_t>();
    return true;
}

// A modification time to the nanosecond, {"seconds": s, "nanoseconds": n}.
bool optionalTime(const Json::Value& j, const char* key, std::optional<struct timespec>& out) {
    const auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_object()) return false;
    const auto seconds = it->find("seconds");
    const auto nanoseconds = it->find("nanoseconds");
    if (seconds == it->end() || nanoseconds == it->end() || !seconds->is_number_integer() ||
        (seconds->is_number_unsigned() && seconds->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) ||
        !nanoseconds->is_number_unsigned() || nanoseconds->get<std::uint64_t>() >= 1'000'000'000u)
        return false;
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(seconds->get<std::int64_t>());
    t.tv_nsec = static_cast<long>(nanoseconds->get<std::uint64_t>());
    out = t;
    return true;
}

bool isSha256Hex(const std::string& text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<PhotoChangeJournal::Note> noteFrom(const Json::Value& doc) {
    using namespace PhotoChangeJournal;
    if (!doc.is_object()) return std::nullopt;
    const auto list = [&](const char* key) -> const Json::Value* {
        const auto it = doc.find(key);
        return it != doc.end() && it->is_array() ? &*it : nullptr;
    };
    const auto* originals = list("originals");
    const auto* deletions = list("deletions");
    const auto* copies = list("copies");
    if (originals == nullptr || deletions == nullptr || copies == nullptr) return std::nullopt;
    Note note;
    if (const auto root = doc.find("root"); root != doc.end()) {
        if (!root->is_object()) return std::nullopt;
        auto device = unsignedAt(*root, "device");
        auto inode = unsignedAt(*root, "inode");
        if (!device || !inode) return std::nullopt;
        note.root = Identity{*device, *inode};
    }
    for (const auto& j : *originals) {
        if (!j.is_object()) return std::nullopt;
        auto rel = Json::name(j, "path");
        auto device = unsignedAt(j, "device");
        auto inode = unsignedAt(j, "inode");
        if (!rel || !PhotoLibraryIndex::isSafeRelative(*rel) || !device || !inode) return std::nullopt;
        Original o{std::move(*rel), *device, *inode, std::nullopt, std::nullopt};
        std::optional<std::uint64_t> size;
        if (!optionalUnsigned(j, "size", size) || !optionalTime(j, "modified", o.modified)) return std::nullopt;
        if (size) {
            if (*size > std::uint64_t(INT64_MAX)) return std::nullopt;
            o.size = std::int64_t(*size);
        }
        note.originals.push_back(std::move(o));
    }
    for (const auto& j : *deletions) {
        if (!j.is_string()) return std::nullopt;
        note.deletions.push_back(j.get<std::string>());
    }
    for (const auto& j : *copies) {
        if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) return std::nullopt;
        auto staged = Json::name(j, "staged");
        auto folder = Json::name(j, "folder");
        auto wanted = Json::name(j, "wanted");
        auto device = unsignedAt(j, "device");
        auto inode = unsignedAt(j, "inode");
        if (!staged || !isStagedName(*staged) || !folder ||
            (!folder->empty() && !PhotoLibraryIndex::isSafeRelative(*folder)) || !wanted ||
            !PhotoLibraryIndex::isSafeRelative(*wanted) || wanted->find('/') != std::string::npos || !device || !inode)
            return std::nullopt;
        Copy c{j["id"].get<std::string>(),
               std::move(*staged),
               std::move(*folder),
               std::move(*wanted),
               *device,
               *inode,
               std::nullopt,
               std::nullopt};
        if (!optionalUnsigned(j, "size", c.size)) return std::nullopt;
        if (const auto sha = j.find("sha256"); sha != j.end()) {
            if (!sha->is_string() || !isSha256Hex(sha->get<std::string>())) return std::nullopt;
            c.sha256 = sha->get<std::string>();
        }
        note.copies.push_back(std::move(c));
    }
    return note;
}

// Whether the original is proven to be in its place: the file there has
// its identity, size and modification time. A note without the size and
// time proves nothing.
bool isAt(int rootFd, const PhotoChangeJournal::Original& o) {
    if (!o.size || !o.modified) return false;
    auto parent = openParent(rootFd, o.rel);
    struct stat st {};
    return parent && ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(st, o.device, o.inode) && std::int64_t(st.st_size) == *o.size && sameTime(st.st_mtim, *o.modified);
}

// The original in the Trash, proven to be the file that left: its
// identity, size and modification time, a Trash name made from its own and
// a record saying it came from its place in this library.
std::optional<PhotoLibraryTrash::Found> inTrash(const std::vector<fs::path>& folders,
                                                const PhotoFolderLibrary::Options& options,
                                                const PhotoChangeJournal::Original& o) {
    if (!o.size || !o.modified) return std::nullopt;
    return PhotoLibraryTrash::find(folders, {o.device, o.inode, o.size, o.modified, options.root / o.rel});
}

// Whether the original is a photo the index lists as deleted by a change
// that went through: no change under way can bring that one back.
bool wasDeletedBefore(const std::vector<PhotoLibraryRecord>& deleted, const PhotoChangeJournal::Original& o) {
    return std::ranges::any_of(deleted, [&](const PhotoLibraryRecord& r) {
        return r.device == o.device && r.inode == o.inode && o.size && r.size == *o.size && o.modified &&
               r.modified == dateFromStat(*o.modified);
    });
}

bool isListed(const std::vector<PhotoLibraryRecord>& live, const struct stat& st) {
    return std::ranges::any_of(live, [&](const PhotoLibraryRecord& r) {
        return r.device == std::uint64_t(st.st_dev) && r.inode == std::uint64_t(st.st_ino);
    });
}

bool isStaged(int rootFd, const PhotoChangeJournal::Copy& c) {
    struct stat st {};
    return ::fstatat(rootFd, c.staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// A copy of a change rolled back removed again, when it is proven to be
// that copy: still staged, under its staged name, with the size and content
// noted (or, noted before it was written, while every original is still in
// its place, so that it is no photo's only form); placed, found in its
// folder by its identity, never a file the index lists, and with the size
// and content noted. False when it is still staged but not proven: it
// stays.
bool removeCopy(int rootFd, const std::vector<PhotoLibraryRecord>& live, const PhotoChangeJournal::Copy& c,
                bool everyOriginalInPlace) {
    if (isStaged(rootFd, c)) {
        const bool proven = c.sha256 ? isNotedCopy(rootFd, c.staged, c) : everyOriginalInPlace;
        if (!proven) return false;
        (void)::unlinkat(rootFd, c.staged.c_str(), 0);
        return true;
    }
    if (c.inode == 0 || !c.sha256) return true;
    UniqueFd folder = openFolder(rootFd, c.folder);
    if (!folder) return true;
    for (const auto& name : namesIn(folder.get())) {
        struct stat st {};
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, c.device, c.inode)) {
            if (!isListed(live, st) && isNotedCopy(folder.get(), name, c))
                (void)::unlinkat(folder.get(), name.c_str(), 0);
            return true;
        }
    }
    return true;
}

// A staged copy given a visible name: its original's place when free, else
// a free name beside it, else in the root.
void publish(int rootFd, const PhotoChangeJournal::Copy& c) {
    if (!isStaged(rootFd, c)) return;
    UniqueFd folder = openFolder(rootFd, c.folder);
    if (folder && intoFreeName(rootFd, c.staged, folder.get(), c.wanted)) return;
    if (intoFreeName(rootFd, c.staged, rootFd, c.wanted)) return;
    SystemLog::sink()(LogLevel::error, "Photos",
                      "The copy of a photo an interrupted change took out stays hidden as " + c.staged);
}

// Sets right the change a note names; see recoverInterruptedChanges. True
// once no copy it names is left staged.
bool recoverNoted(int rootFd, const PhotoFolderLibrary::Options& options, const std::vector<PhotoLibraryRecord>& live,
                  const std::vector<PhotoLibraryRecord>& deleted, const PhotoChangeJournal::Note& note) {
    const auto holds = [](const std::vector<PhotoLibraryRecord>& records, const std::string& id) {
        return std::ranges::any_of(records, [&](const PhotoLibraryRecord& r) { return r.id == id; });
    };
    const bool committed =
        std::ranges::any_of(note.copies, [&](const auto& c) { return holds(live, c.id); }) ||
        std::ranges::any_of(note.deletions, [&](const std::string& id) { return holds(deleted, id); });
    if (committed) return true;
    // Rolled back only when every original is proven to be the file that
    // left; an empty list proves nothing.
    const auto folders = trashFoldersOf(rootFd, options);
    bool proven = !note.originals.empty();
    bool everyOriginalInPlace = true;
    std::vector<std::optional<PhotoLibraryTrash::Found>> trashed(note.originals.size());
    for (std::size_t i = 0; proven && i < note.originals.size(); ++i) {
        const auto& o = note.originals[i];
        if (wasDeletedBefore(deleted, o)) {
            proven = false;
        } else if (!isAt(rootFd, o)) {
            everyOriginalInPlace = false;
            trashed[i] = inTrash(folders, options, o);
            proven = trashed[i].has_value();
        }
    }
    if (proven) {
        // The copies first: one may hold its original's name.
        std::vector<const PhotoChangeJournal::Copy*> kept;
        for (const auto& c : note.copies)
            if (!removeCopy(rootFd, live, c, everyOriginalInPlace)) kept.push_back(&c);
        for (std::size_t i = 0; i < note.originals.size(); ++i) {
            if (!trashed[i]) continue;
            const auto& o = note.originals[i];
            auto parent = openParent(rootFd, o.rel);
            if (!parent || !backFromTrash(*trashed[i], parent->first.get(), parent->second))
                SystemLog::sink()(LogLevel::error, "Photos",
                                  "A photo an interrupted change took out stays in the Trash: " + o.rel);
        }
        // A staged file that is not the copy noted is nobody's to remove.
        for (const auto* c : kept) publish(rootFd, *c);
    } else {
        // An original is gone for good (the Trash was emptied), or cannot be
        // told from another file: its copy may be all that is left of it,
        // and every copy still waiting takes its place. Nothing is taken
        // out of the Trash.
        if (!note.originals.empty())
            SystemLog::sink()(LogLevel::info, "Photos",
                              "An interrupted photo change could not be undone; its new copies are kept.");
        for (const auto& c : note.copies) publish(rootFd, c);
    }
    return std::ranges::none_of(note.copies, [&](const auto& c) { return isStaged(rootFd, c); });
}

// Whether a change of any library is pending (a note beside any index) or a
// note was found damaged (kept aside): a staged copy may belong to it (a
// library reached by another path), so none is removed by its age.
bool anyNoteOrDoubt(const fs::path& indexFolder) {
    UniqueFd folder(::open(indexFolder.c_str(), kFolderFlags));
    if (!folder) return errno != ENOENT;
    return std::ranges::any_of(namesIn(folder.get()), [](const std::string& name) {
        return name.ends_with("-changing.json") || name.find("-changing-damaged-") != std::string::npos;
    });
}

}  // namespace

std::expected<void, Error> PhotoChangeJournal::write(const fs::path& journal, const Note& note) {
    auto doc = Json::Value::object();
    if (note.root) {
        auto root = Json::Value::object();
        root["device"] = note.root->device;
        root["inode"] = note.root->inode;
        doc["root"] = std::move(root);
    }
    auto originals = Json::Value::array();
    for (const auto& o : note.originals) {
        auto j = Json::Value::object();
        Json::putName(j, "path", o.rel);
        j["device"] = o.device;
        j["inode"] = o.inode;
        if (o.size) j["size"] = std::uint64_t(std::max<std::int64_t>(*o.size, 0));
        if (o.modified) {
            auto t = Json::Value::object();
            t["seconds"] = std::int64_t(o.modified->tv_sec);
            t["nanoseconds"] = std::uint64_t(o.modified->tv_nsec);
            j["modified"] = std::move(t);
        }
        originals.push_back(std::move(j));
    }
    auto copies = Json::Value::array();
    for (const auto& c : note.copies) {
        auto j = Json::Value::object();
        j["id"] = c.id;
        Json::putName(j, "staged", c.staged);
        Json::putName(j, "folder", c.folder);
        Json::putName(j, "wanted", c.wanted);
        j["device"] = c.device;
        j["inode"] = c.inode;
        if (c.size) j["size"] = *c.size;
        if (c.sha256) j["sha256"] = *c.sha256;
        copies.push_back(std::move(j));
    }
    doc["originals"] = std::move(originals);
    doc["deletions"] = note.deletions;
    doc["copies"] = std::move(copies);
    const std::string text = Json::dump(doc);
    // A note the next start would refuse to read cannot guard the change.
    if (text.size() > kMaxNoteBytes)
        return std::unexpected(Error::fromErrno(EFBIG, "the change is too large to note", journal.string()));
    return AtomicFile::write(journal, text, {.privateMode = true, .createParents = true});
}

std::optional<PhotoChangeJournal::Note> PhotoChangeJournal::read(const fs::path& journal) {
    auto text = RegularFile::read(journal, kMaxNoteBytes);
    if (!text && text.error() == ENOENT) return std::nullopt;
    std::optional<Note> note;
    if (text) {
        // Depth-limited: a note nested thousands deep is refused before it
        // is parsed.
        if (auto doc = Json::parseText(*text)) note = noteFrom(*doc);
    }
    // What it named cannot be known: nothing is undone by guess, and the
    // note stays for whoever looks.
    if (!note) (void)AtomicFile::setAside(journal);
    return note;
}

void PhotoChangeJournal::remove(const fs::path& journal) { (void)::unlink(journal.c_str()); }

void recoverInterruptedChanges(const PhotoFolderLibrary::Options& options, const std::vector<PhotoLibraryRecord>& live,
                               const std::vector<PhotoLibraryRecord>& deleted, std::chrono::seconds staleAfter) {
    const auto now = std::chrono::system_clock::now();
    const fs::path journal = PhotoChangeJournal::pathFor(options.indexFile);
    // Another process is changing the library: what lies in the root is its
    // change under way.
    const ChangeLock lock = lockChanges(journal, false);
    if (lock.busy) return;
    // The folder the library's path names itself; a library the user keeps
    // behind a link of their own is reached through it, and then only a
    // note naming that very folder is acted on.
    const UniqueFd plain = openRootWithoutLinks(options.root);
    const UniqueFd opened = plain ? UniqueFd(::fcntl(plain.get(), F_DUPFD_CLOEXEC, 0)) : openRoot(options.root);
    struct stat rootStat {};
    if (!opened || ::fstat(opened.get(), &rootStat) != 0) return;
    const int rootFd = opened.get();
    struct stat noteStat {};
    const bool hadNote = ::lstat(journal.c_str(), &noteStat) == 0;
    const auto note = PhotoChangeJournal::read(journal);
    if (note) {
        const bool named = note->root ? note->root->device == std::uint64_t(rootStat.st_dev) &&
                                            note->root->inode == std::uint64_t(rootStat.st_ino)
                                      : plain.valid();
        if (!named) {
            // The path leads elsewhere than where the change ran (swapped
            // for a link or another folder): nothing is moved there, and the
            // note waits for the library to be back.
            SystemLog::sink()(LogLevel::error, "Photos",
                              "The library folder is not the one an interrupted change ran in; its files stay as "
                              "they are until it is back.");
            return;
        }
    }
    // Files caught on their way to the Trash first: an original of the noted
    // change among them is then in its place again.
    for (const auto& name : namesIn(rootFd)) {
        struct stat st {};
        if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!name.starts_with(kTrashingPrefix) || !S_ISDIR(st.st_mode)) continue;
        UniqueFd waiting(::openat(rootFd, name.c_str(), kFolderFlags));
        if (!waiting) continue;
        for (const auto& inside : namesIn(waiting.get())) {
            struct stat is {};
            if (::fstatat(waiting.get(), inside.c_str(), &is, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Where it lay: the note knows every file of the change (a Live
            // Photo's video too), the index every asset.
            std::optional<std::string> rel;
            if (note) {
                for (const auto& o : note->originals)
                    if (sameFile(is, o.device, o.inode)) rel = o.rel;
            }
            for (const auto& r : live)
                if (!rel && sameFile(is, r.device, r.inode)) rel = r.path;
            if (!rel) continue;
            auto parent = openParent(rootFd, *rel);
            if (parent) {
                (void)::renameat2(waiting.get(), inside.c_str(), parent->first.get(), parent->second.c_str(),
                                  RENAME_NOREPLACE);
            }
        }
        // Only when it is empty: an original that could not go back stays.
        (void)::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR);
    }
    if (note) {
        if (!recoverNoted(rootFd, options, live, deleted, *note)) {
            // A copy could not be given a visible name: the note stays, so
            // that the copy is never taken for a stale one.
            return;
        }
        PhotoChangeJournal::remove(journal);
    } else if (hadNote) {
        // A note that could not be read was kept aside: a staged copy may be
        // all that is left of a photo, and every one stays.
        SystemLog::sink()(LogLevel::error, "Photos",
                          "The note of an interrupted photo change could not be read; its files stay as they are.");
        return;
    }
    if (!plain || anyNoteOrDoubt(journal.parent_path())) return;
    for (const auto& name : namesIn(rootFd)) {
        struct stat st {};
        if (!name.starts_with(kStagedPrefix) || ::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // A copy no note names was left by a run from before changes were
        // noted: the change that made it failed, or its file is still the
        // caller's.
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (now - modified >= staleAfter) (void)::unlinkat(rootFd, name.c_str(), 0);
    }
}

}  // namespace tessary
