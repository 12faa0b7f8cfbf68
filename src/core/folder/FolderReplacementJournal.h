#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/media/VideoFileSnapshot.h"
#include "platform/Error.h"

namespace tessary {

// The note a replacement of a user's file leaves while the old content waits
// under another name (the backup of a video whose original is deleted after
// validation, the old photo on its way to the Trash), and the recovery step
// the application runs at start to undo what a crash interrupted. The note
// lives in one small JSON file in the program's data folder; every change to
// it is written atomically. Safe from any thread of one process.
namespace FolderReplacementJournal {

struct Entry {
    enum class Kind : std::uint8_t {
        videoCommit,  // original renamed to `backup`, output moved to `destination`
        photoSwap,    // output exchanged with the original; old content at `backup`
    };
    Kind kind = Kind::videoCommit;
    std::string id;  // a fresh UUID
    std::filesystem::path original;
    std::filesystem::path backup;
    std::filesystem::path destination;
    std::filesystem::path output;
    // The folder the user chose: recovery touches nothing that does not lie
    // below it, and reaches it from there without following a link.
    std::filesystem::path root{};
    // Identity of the original: only a file with it at `backup` is the
    // user's original.
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const Entry&) const = default;
};

// A note with a fresh id for the original whose identity `snapshot` gives.
[[nodiscard]] Entry makeEntry(Entry::Kind kind, const std::filesystem::path& original,
                              const VideoFileSnapshot& snapshot, const std::filesystem::path& backup,
                              const std::filesystem::path& destination, const std::filesystem::path& output);

// <data home>/Tessary/pending-replacements.json of the real machine
// (ScratchSpace::defaultJournalPath(), whose purge spares what it names).
[[nodiscard]] std::filesystem::path defaultPath();

// A journal that cannot be read as a whole (not JSON, an entry of the wrong
// form) is damaged: it is kept aside ("<stem>-damaged-<UTC time>.json"),
// never deleted, so that the names it holds stay spared by every scratch
// purge, and a fresh journal takes its place. Paths are stored as file URLs,
// so names that are not UTF-8 travel unchanged.
[[nodiscard]] std::expected<void, Error> add(const std::filesystem::path& journal, const Entry& entry);
void remove(const std::filesystem::path& journal, const std::string& id);
// The entries noted, oldest first; none for a missing or damaged file.
[[nodiscard]] std::vector<Entry> entries(const std::filesystem::path& journal);

struct Recovered {
    enum class Result : std::uint8_t {
        restored,  // the original is back under its own name
        trashed,   // a swapped photo's old content went to the Trash, as asked
        retained,  // could not be restored: the original waits at `backup`
    };
    std::filesystem::path original;
    std::filesystem::path backup;
    Result result = Result::restored;
    bool operator==(const Recovered&) const = default;
};

// Undoes every noted replacement a crash interrupted, for the entries whose
// paths all lie below the folder they record as chosen, reached from there
// without following a link or entering another mount, and only where the
// file found has the noted identity (others are left alone and kept). A
// backup that still holds the original returns to the original's name (the copy that took its
// place goes back to its temporary name, where the scratch purge finds it);
// a swapped photo's old content goes to the Trash as the cleanup intended,
// or back to its name when the Trash refuses it. Entries with nothing left
// to undo are dropped; an entry that could not be undone is kept for the
// next start. A damaged journal is kept aside and nothing is undone. Reports
// what was found.
std::vector<Recovered> recover(const std::filesystem::path& journal = defaultPath());

}  // namespace FolderReplacementJournal
}  // namespace tessary
