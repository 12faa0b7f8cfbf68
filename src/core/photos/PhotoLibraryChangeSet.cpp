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
#include "platform/Trash.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using namespace PhotoLibraryFiles;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool sameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
    return S_ISREG(st.st_mode) && std::uint64_t(st.st_dev) == device && std::uint64_t(st.st_ino) == inode;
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
        resources.push_back({it->path, it->device, it->inode});
        std::optional<std::string> companion = it->pairedVideo;
        if (it->video && it->edited) companion = sidecarOf(found->folder.get(), it->path);
        if (companion) {
            auto cp = openParent(root_, *companion);
            struct stat cs {};
            if (cp && ::fstatat(cp->first.get(), cp->second.c_str(), &cs, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(cs.st_mode))
                resources.push_back({*companion, std::uint64_t(cs.st_dev), std::uint64_t(cs.st_ino)});
        }
        deletions_.push_back(id);
    }
    leaving_.insert(leaving_.end(), resources.begin(), resources.end());
    return resources;
}

std::expected<void, Error> PhotoLibraryChangeSet::writeNote(const std::vector<Record>& created,
                                                            const std::vector<std::uint64_t>& copies) const {
    PhotoChangeJournal::Note note;
    for (const auto& r : leaving_) note.originals.push_back({r.rel, r.device, r.inode});
    note.deletions = deletions_;
    struct stat root {};
    if (::fstat(root_, &root) != 0) return std::unexpected(Error::fromErrno(errno, "open library"));
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        const Staged& s = staged_[i];
        const std::uint64_t inode = i < copies.size() ? copies[i] : 0;
        note.copies.push_back(
            {created[i].id, s.name, s.folderRel, s.wanted, inode == 0 ? 0 : std::uint64_t(root.st_dev), inode});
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
    // Then the copies, and their identities noted, so that a copy already
    // placed is found again by what it is.
    std::vector<std::uint64_t> copies;
    for (std::size_t i = 0; i < creations.size(); ++i) {
        Staged& s = staged_[i];
        if (auto r = copyInto(creations[i].file, root_, s.name, s.kept ? &*s.kept : nullptr); !r) {
            ::unlinkat(root_, s.name.c_str(), 0);
            return std::unexpected(r.error());
        }
        struct stat st {};
        if (::fstatat(root_, s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(Error::fromErrno(errno, "staged copy is gone", s.name));
        copies.push_back(std::uint64_t(st.st_ino));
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
    Trashed done{std::move(parent->first), name, r.device, r.inode};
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
    auto found = PhotoLibraryTrash::find(trashFileFolders(), t.device, t.inode);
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
                                                                std::uint64_t device, std::uint64_t inode) {
    for (const fs::path& folder : folders) {
        UniqueFd files(::open((folder / "files").c_str(), kFolderFlags));
        if (!files) continue;
        for (const auto& name : namesIn(files.get())) {
            struct stat st {};
            if (::fstatat(files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, device, inode))
                return Found{std::move(files), name, folder};
        }
    }
    return std::nullopt;
}

fs::path PhotoChangeJournal::pathFor(const fs::path& indexFile) {
    return indexFile.parent_path() / (indexFile.stem().string() + "-changing.json");
}

namespace {

constexpr std::size_t kMaxNoteBytes = 16u << 20;

std::optional<std::uint64_t> unsignedAt(const Json::Value& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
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
    for (const auto& j : *originals) {
        if (!j.is_object()) return std::nullopt;
        auto rel = Json::name(j, "path");
        auto device = unsignedAt(j, "device");
        auto inode = unsignedAt(j, "inode");
        if (!rel || !PhotoLibraryIndex::isSafeRelative(*rel) || !device || !inode) return std::nullopt;
        note.originals.push_back({std::move(*rel), *device, *inode});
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
        note.copies.push_back(
            {j["id"].get<std::string>(), std::move(*staged), std::move(*folder), std::move(*wanted), *device, *inode});
    }
    return note;
}

bool isAt(int rootFd, const std::string& rel, std::uint64_t device, std::uint64_t inode) {
    auto parent = openParent(rootFd, rel);
    struct stat st {};
    return parent && ::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(st, device, inode);
}

// A copy of the change removed again: still staged, under its staged name;
// placed, wherever it lies in its folder, by its identity.
void removeCopy(int rootFd, const PhotoChangeJournal::Copy& c) {
    struct stat st {};
    if (::fstatat(rootFd, c.staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        (void)::unlinkat(rootFd, c.staged.c_str(), 0);
        return;
    }
    if (c.inode == 0) return;
    UniqueFd folder = openFolder(rootFd, c.folder);
    if (!folder) return;
    for (const auto& name : namesIn(folder.get())) {
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, c.device, c.inode)) {
            (void)::unlinkat(folder.get(), name.c_str(), 0);
            return;
        }
    }
}

// Sets right the change a note names; see recoverInterruptedChanges.
void recoverNoted(int rootFd, const PhotoFolderLibrary::Options& options, const std::vector<PhotoLibraryRecord>& live,
                  const std::vector<PhotoLibraryRecord>& deleted, const PhotoChangeJournal::Note& note) {
    const auto holds = [](const std::vector<PhotoLibraryRecord>& records, const std::string& id) {
        return std::ranges::any_of(records, [&](const PhotoLibraryRecord& r) { return r.id == id; });
    };
    const bool committed =
        std::ranges::any_of(note.copies, [&](const auto& c) { return holds(live, c.id); }) ||
        std::ranges::any_of(note.deletions, [&](const std::string& id) { return holds(deleted, id); });
    if (committed) return;
    const auto folders = trashFoldersOf(rootFd, options);
    const bool everyOriginalThere = std::ranges::all_of(note.originals, [&](const auto& o) {
        return isAt(rootFd, o.rel, o.device, o.inode) || PhotoLibraryTrash::find(folders, o.device, o.inode);
    });
    if (everyOriginalThere) {
        // The copies first: one may hold its original's name.
        for (const auto& c : note.copies) removeCopy(rootFd, c);
        for (const auto& o : note.originals) {
            if (isAt(rootFd, o.rel, o.device, o.inode)) continue;
            auto found = PhotoLibraryTrash::find(folders, o.device, o.inode);
            auto parent = openParent(rootFd, o.rel);
            if (!found || !parent || !backFromTrash(*found, parent->first.get(), parent->second))
                SystemLog::sink()(LogLevel::error, "Photos",
                                  "A photo an interrupted change took out stays in the Trash: " + o.rel);
        }
        return;
    }
    // An original is gone for good (the Trash was emptied): its copy is all
    // that is left of it, and every copy still waiting takes its place.
    for (const auto& c : note.copies) {
        struct stat st {};
        if (::fstatat(rootFd, c.staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        UniqueFd folder = openFolder(rootFd, c.folder);
        if (!folder || !intoFreeName(rootFd, c.staged, folder.get(), c.wanted))
            if (!intoFreeName(rootFd, c.staged, rootFd, c.wanted))
                SystemLog::sink()(LogLevel::error, "Photos",
                                  "The copy of a photo an interrupted change took out stays hidden as " + c.staged);
    }
}

}  // namespace

std::expected<void, Error> PhotoChangeJournal::write(const fs::path& journal, const Note& note) {
    auto doc = Json::Value::object();
    auto originals = Json::Value::array();
    for (const auto& o : note.originals) {
        auto j = Json::Value::object();
        Json::putName(j, "path", o.rel);
        j["device"] = o.device;
        j["inode"] = o.inode;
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
        copies.push_back(std::move(j));
    }
    doc["originals"] = std::move(originals);
    doc["deletions"] = note.deletions;
    doc["copies"] = std::move(copies);
    return AtomicFile::write(journal, Json::dump(doc), {.privateMode = true, .createParents = true});
}

std::optional<PhotoChangeJournal::Note> PhotoChangeJournal::read(const fs::path& journal) {
    auto text = AtomicFile::read(journal, kMaxNoteBytes);
    if (!text && text.error().code == ENOENT) return std::nullopt;
    std::optional<Note> note;
    if (text) {
        const auto doc = Json::Value::parse(*text, nullptr, false);
        if (!doc.is_discarded()) note = noteFrom(doc);
    }
    // What it named cannot be known: nothing is undone by guess, and the
    // note stays for whoever looks.
    if (!note) (void)AtomicFile::setAside(journal);
    return note;
}

void PhotoChangeJournal::remove(const fs::path& journal) { (void)::unlink(journal.c_str()); }

void recoverInterruptedChanges(int rootFd, const PhotoFolderLibrary::Options& options,
                               const std::vector<PhotoLibraryRecord>& live,
                               const std::vector<PhotoLibraryRecord>& deleted, std::chrono::seconds staleAfter) {
    const auto now = std::chrono::system_clock::now();
    const fs::path journal = PhotoChangeJournal::pathFor(options.indexFile);
    // Another process is changing the library: what lies in the root is its
    // change under way.
    const ChangeLock lock = lockChanges(journal, false);
    if (lock.busy) return;
    struct stat noteStat {};
    const bool hadNote = ::lstat(journal.c_str(), &noteStat) == 0;
    const auto note = PhotoChangeJournal::read(journal);
    std::set<std::string> noted;
    if (note)
        for (const auto& c : note->copies) noted.insert(c.staged);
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
        recoverNoted(rootFd, options, live, deleted, *note);
        PhotoChangeJournal::remove(journal);
    } else if (hadNote) {
        // A note that could not be read was kept aside: a staged copy may be
        // all that is left of a photo, and every one stays.
        SystemLog::sink()(LogLevel::error, "Photos",
                          "The note of an interrupted photo change could not be read; its files stay as they are.");
        return;
    }
    for (const auto& name : namesIn(rootFd)) {
        struct stat st {};
        if (!name.starts_with(kStagedPrefix) || noted.contains(name) ||
            ::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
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
