/*
 * Keeps a JSON list of replacements in progress and, on recovery, puts back originals whose
 * replacement was interrupted. add() and remove() stand at the two ends of a replacement: each
 * reads the whole list, changes it and writes it back under one process-wide lock. recover()
 * reaches each entry's folder again through FolderPlace, checks that the backup has the noted
 * identity, and undoes the step according to its kind. Entries it cannot reach or undo stay in the
 * list for the next run.
 */
#include "core/folder/FolderReplacementJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/folder/FolderPlace.h"
#include "core/folder/FolderTrashing.h"
#include "core/media/ScratchSpace.h"
#include "core/support/Json.h"
#include "core/support/Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/SafeMove.h"
#include "platform/Trash.h"

namespace tessary::FolderReplacementJournal {
namespace fs = std::filesystem;
namespace {

// Lanes and the photo step note their replacements from several threads.
std::mutex& journalLock() {
    // One lock serves every journal path. A local static is initialised once, even when several
    // threads arrive first together.
    static std::mutex lock;
    return lock;
}

constexpr std::size_t kMaxJournalBytes = 4U << 20;

std::string_view kindText(Entry::Kind kind) { return kind == Entry::Kind::photoSwap ? "photoSwap" : "videoCommit"; }

// An empty path stays an empty string and does not become a URL; decode() turns it back into an
// empty path, so an unused field survives the round trip.
std::string pathText(const fs::path& p) { return p.empty() ? std::string() : Paths::fileUrl(p.string(), false); }

struct Read {
    std::vector<Entry> entries;
    bool damaged = false;
};

// One entry, or none when any part of it is not of the written form.
std::optional<Entry> decode(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto text = [&j](const char* key) -> std::optional<std::string> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    // Two kinds of "nothing": no value means the key is missing or malformed and spoils the entry,
    // while an empty path means the field was noted as empty.
    const auto path = [&](const char* key) -> std::optional<fs::path> {
        const auto t = text(key);
        if (!t) return std::nullopt;
        if (t->empty()) return fs::path();
        auto decoded = Paths::pathFromFileUrl(*t);
        if (!decoded) return std::nullopt;
        return fs::path(*decoded);
    };
    const auto number = [&j](const char* key) -> std::optional<std::uint64_t> {
        const auto it = j.find(key);
        // Accepts non-negative whole numbers only; a negative number, a fraction or a number in
        // quotes makes the entry invalid.
        if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
        return it->get<std::uint64_t>();
    };
    const auto kind = text("kind");
    const auto id = text("id");
    const auto original = path("original"), backup = path("backup"), destination = path("destination"),
               output = path("output"), root = path("root");
    const auto inode = number("inode"), device = number("device");
    // All nine keys must be present, but only id, original and backup must also be non-empty. An
    // entry with an empty root decodes here and is turned away later by reach().
    if (!kind || (*kind != "photoSwap" && *kind != "videoCommit") || !id || id->empty() || !original ||
        original->empty() || !backup || backup->empty() || !destination || !output || !root || !inode || !device)
        return std::nullopt;
    return Entry{*kind == "photoSwap" ? Entry::Kind::photoSwap : Entry::Kind::videoCommit,
                 *id,
                 *original,
                 *backup,
                 *destination,
                 *output,
                 *root,
                 *inode,
                 *device};
}

Read readUnlocked(const fs::path& journal) {
    Read out;
    auto text = AtomicFile::read(journal, kMaxJournalBytes);
    if (!text) {
        // Missing is empty; anything else there that cannot be read is kept.
        out.damaged = text.error().code != ENOENT;
        return out;
    }
    const auto parsed = Json::parseText(*text);
    if (!parsed || !parsed->is_array()) {
        out.damaged = true;
        return out;
    }
    for (const auto& j : *parsed) {
        auto entry = decode(j);
        // One bad entry condemns the whole list, including those already decoded. Going on with
        // the rest would drop the bad entry, and the names it holds, at the next write.
        if (!entry) return Read{{}, true};
        out.entries.push_back(std::move(*entry));
    }
    return out;
}

// A damaged journal goes aside before anything replaces it.
std::expected<std::vector<Entry>, Error> readForChange(const fs::path& journal) {
    auto read = readUnlocked(journal);
    if (read.damaged) {
        // When the damaged file cannot be set aside the change stops with that error, so the file
        // is not overwritten. Otherwise the caller goes on with an empty list.
        if (auto aside = AtomicFile::setAside(journal); !aside) return std::unexpected(aside.error());
    }
    return std::move(read.entries);
}

std::expected<void, Error> writeUnlocked(const fs::path& journal, const std::vector<Entry>& entries) {
    if (entries.empty()) {
        // No entries means no file, so one that is already missing counts as success.
        if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(Error::fromErrno(errno, "cannot remove", journal.string()));
        return {};
    }
    auto doc = nlohmann::json::array();
    for (const auto& e : entries) {
        doc.push_back({{"kind", kindText(e.kind)},
                       {"id", e.id},
                       {"original", pathText(e.original)},
                       {"backup", pathText(e.backup)},
                       {"destination", pathText(e.destination)},
                       {"output", pathText(e.output)},
                       {"root", pathText(e.root)},
                       {"inode", e.inode},
                       {"device", e.device}});
    }
    return AtomicFile::write(journal, doc.dump(), {.privateMode = true, .createParents = true});
}

// The noted folders and names, reached below the noted root. None when any
// path of the entry lies elsewhere, or a link or a mount is on the way.
struct Reached {
    FolderCleaner::FolderPlace place;
    std::string scratch;  // photoSwap: the scratch folder holding the backup
};

// These names are later appended to the open folder's path, where ".." or a slash would lead out
// of it.
bool isPlainName(const fs::path& name) {
    const std::string n = name.string();
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

std::optional<Reached> reach(const Entry& e) {
    // FolderPlace::reach() takes an empty root as the file's own folder, which would set no bound
    // at all. Asking for an absolute root first refuses an entry that noted none.
    if (!e.root.is_absolute() || !e.original.is_absolute()) return std::nullopt;
    auto place = FolderCleaner::FolderPlace::reach(e.root.string(), e.original);
    if (!place) return std::nullopt;
    // A copy, because the place is moved into `out` while inFolder and the checks below still need
    // the path.
    const fs::path folder = place->realFolder();
    const auto inFolder = [&](const fs::path& p) { return p.empty() || p.lexically_normal().parent_path() == folder; };
    Reached out{std::move(*place), {}};
    if (e.kind == Entry::Kind::photoSwap) {
        // <folder>/<scratch name>/<the photo's name>, the scratch folder a
        // real folder of ours.
        const fs::path backup = e.backup.lexically_normal();
        const fs::path scratch = backup.parent_path();
        // For an original /p/a.jpg the backup must be /p/<temporary name>/a.jpg; any other depth,
        // photo name or folder name is refused.
        if (scratch.parent_path() != folder || backup.filename() != e.original.filename() ||
            !ScratchSpace::isTempName(scratch.filename().string()))
            return std::nullopt;
        struct stat st {};
        // Asked through the open folder without following links, so a link bearing the scratch
        // name does not pass as a folder.
        if (::fstatat(out.place.fd(), scratch.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
            return std::nullopt;
        out.scratch = scratch.filename().string();
    } else if (!inFolder(e.backup) || !inFolder(e.destination)) {
        return std::nullopt;
    }
    for (const fs::path* p : {&e.backup, &e.destination}) {
        if (!p->empty() && !isPlainName(p->filename())) return std::nullopt;
    }
    return out;
}

// A rename keeps inode and device, so the original is recognised under its backup name. Size and
// times play no part.
bool isOriginal(const std::optional<VideoFileSnapshot>& now, const Entry& e) {
    return now && now->inode == e.inode && now->device == e.device;
}

bool anythingAt(const fs::path& p) {
    struct stat st {};
    // lstat also counts a dangling link, which occupies the name just as a file does.
    return ::lstat(p.c_str(), &st) == 0;
}

// Frees the original's name from the copy that took it: back to the copy's
// own name when that lies in the same folder, else to a fresh temporary name
// beside it.
bool moveAside(const FolderCleaner::FolderPlace& place, const fs::path& from, const fs::path& preferred) {
    const fs::path pinnedPreferred = place.pinned(preferred);
    // pinned() returns its argument unchanged for a path outside this folder, so a difference
    // shows that `preferred` lies here. If that name is taken the move fails and the temporary
    // name below is used.
    if (!preferred.empty() && pinnedPreferred != preferred && SafeMove::moveNoReplace(from, pinnedPreferred))
        return true;
    return SafeMove::moveNoReplace(from, place.at(ScratchSpace::tempName())).has_value();
}

enum class Step { done, nothing, failed };

Step undoVideoCommit(const Entry& e, const Reached& r) {
    const fs::path backup = r.place.at(e.backup.filename().string());
    // Without the original at the backup name there is nothing to bring back: it has already
    // returned or is gone.
    if (!isOriginal(VideoFileSnapshot::capture(backup), e)) return Step::nothing;
    if (!e.destination.empty()) {
        const fs::path destination = r.place.at(e.destination.filename().string());
        const auto atDestination = VideoFileSnapshot::capture(destination);
        // The copy leaves before the original returns, because both may claim the same name. With
        // clip.mov converted to clip.mp4, clip.mp4 steps aside and then the backup becomes
        // clip.mov again.
        if (anythingAt(destination) && !isOriginal(atDestination, e)) {
            // Only a file of ours leaves that name.
            if (!atDestination || !moveAside(r.place, destination, e.output)) return Step::failed;
        }
    }
    // Does not overwrite: if something else holds the original's name by now, the step fails and
    // the backup stays where it is.
    return SafeMove::moveNoReplace(backup, r.place.file()) ? Step::done : Step::failed;
}

// The returned result counts only when `step` comes out as done; recover() skips the entry on
// nothing and replaces the result with retained on failed.
Recovered::Result undoPhotoSwap(const Entry& e, const Reached& r, Step& step) {
    step = Step::nothing;
    const fs::path backup = r.place.at(r.scratch) / r.place.name();
    if (!isOriginal(VideoFileSnapshot::capture(backup), e)) return Recovered::Result::restored;
    // With the name free, the old photo goes straight back to it and the Trash is not involved.
    if (!anythingAt(r.place.file())) {
        step = SafeMove::moveNoReplace(backup, r.place.file()) ? Step::done : Step::failed;
        return Recovered::Result::restored;
    }
    // The name is taken, so the exchange had happened and only the move to the Trash was
    // outstanding; it is finished here.
    if (FolderCleaner::trashHeldEntry(r.place, r.scratch, r.place.name(), {}, e.original)) {
        step = Step::done;
        return Recovered::Result::trashed;
    }
    // The Trash refused. Exchanging in one step means the photo's name is never without a file,
    // and the replacement ends up in the scratch folder.
    step = SafeMove::exchange(backup, r.place.file()) ? Step::done : Step::failed;
    return Recovered::Result::restored;
}

}  // namespace

// The root is left empty for the caller to set. Without it reach() refuses the entry, and
// recover() keeps it without acting on it.
Entry makeEntry(Entry::Kind kind, const fs::path& original, const VideoFileSnapshot& snapshot, const fs::path& backup,
                const fs::path& destination, const fs::path& output) {
    return Entry{kind, Uuid::random().text(), original,       backup, destination, output,
                 {},   snapshot.inode,        snapshot.device};
}

fs::path defaultPath() { return ScratchSpace::defaultJournalPath(); }

std::expected<void, Error> add(const fs::path& journal, const Entry& entry) {
    const std::lock_guard guard(journalLock());
    auto all = readForChange(journal);
    // On an error nothing has been noted, so a caller that goes on would have no record to recover
    // from.
    if (!all) return std::unexpected(all.error());
    all->push_back(entry);
    return writeUnlocked(journal, *all);
}

void remove(const fs::path& journal, const std::string& id) {
    const std::lock_guard guard(journalLock());
    auto all = readUnlocked(journal);
    // A damaged journal is left as it is: its names stay spared.
    if (all.damaged) return;
    // Erasing the last entry makes writeUnlocked() delete the file.
    std::erase_if(all.entries, [&id](const Entry& e) { return e.id == id; });
    (void)writeUnlocked(journal, all.entries);
}

std::vector<Entry> entries(const fs::path& journal) {
    const std::lock_guard guard(journalLock());
    return readUnlocked(journal).entries;
}

std::vector<Recovered> recover(const fs::path& journal) {
    // Held for the whole run, so no note is added or removed meanwhile. An entry does not show
    // whether its replacement is still running, so this has to run before any replacement starts.
    const std::lock_guard guard(journalLock());
    std::vector<Recovered> found;
    auto all = readUnlocked(journal);
    if (all.damaged) {
        (void)AtomicFile::setAside(journal);
        return found;
    }
    // The list is written once, after the loop. If the run is cut short, entries already undone
    // are met again, but their backup no longer holds the original, so they come out as nothing
    // and are dropped.
    std::vector<Entry> kept;
    for (const auto& e : all.entries) {
        const auto reached = reach(e);
        if (!reached) {
            // Not below its chosen folder, or past a link: never acted on,
            // and kept so that its names stay spared.
            kept.push_back(e);
            continue;
        }
        Step step = Step::nothing;
        Recovered::Result result = Recovered::Result::restored;
        if (e.kind == Entry::Kind::photoSwap) {
            result = undoPhotoSwap(e, *reached, step);
        } else {
            step = undoVideoCommit(e, *reached);
        }
        // Neither kept nor reported: leaving it out of `kept` is what removes it from the journal.
        if (step == Step::nothing) continue;
        // The original still waits at its backup name, so the entry must stay for another attempt.
        if (step == Step::failed) {
            result = Recovered::Result::retained;
            kept.push_back(e);
        } else if (e.kind == Entry::Kind::photoSwap) {
            // The swap's own scratch folder, empty by now.
            (void)::unlinkat(reached->place.fd(), reached->scratch.c_str(), AT_REMOVEDIR);
        }
        found.push_back({e.original, e.backup, result});
    }
    (void)writeUnlocked(journal, kept);
    return found;
}

}  // namespace tessary::FolderReplacementJournal
