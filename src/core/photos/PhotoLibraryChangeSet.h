#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoLibraryChanging.h"
#include "core/photos/PhotoLibraryIndex.h"
#include "platform/Error.h"
#include "platform/TakenPlace.h"
#include "platform/UniqueFd.h"

namespace tessary {

// The steps of one change of the photo library and what each did, so that a
// failure can undo them all: files staged or placed are removed, files moved
// to the Trash are put back where they were.
//
// Every file is reached from the open library root, component by component,
// without following a link, and checked against the identity (device and
// inode) the index holds for it. A file leaves for the Trash from a private
// folder in the root it was first renamed into, by descriptor: the Trash
// takes it from that folder held open, checking its identity again, so that
// a folder swapped for a link after the check changes nothing. The library's
// path and the path of the file's folder must lead to the folders held open
// before and after the hand-over (the Trash records the file as coming from
// there); a swap refuses the change as changed (ESTALE). A file never stays
// in a private folder: on every way out it goes back under its own name,
// never replacing anything, or else under a free name beside it, and the
// failure says where.
//
// Before the first file moves, the change is noted beside the index (see
// PhotoChangeJournal): the originals leaving with their identities, the
// staged copies with their names, the assets it deletes and creates. The
// note goes once the index holds the change, or the change was undone; one
// left behind by a crash is what the next start sets right from, never a
// file's age. A lock beside the note, held for the whole change, keeps
// another process from changing the library meanwhile or taking the change
// for one cut short. Owned by one performChanges call, under the library's
// lock.
class PhotoLibraryChangeSet {
public:
    using Record = PhotoLibraryRecord;

    PhotoLibraryChangeSet(int rootFd, const PhotoFolderLibrary::Options& options);

    // A file to move to the Trash, as the index knows it and as it was when
    // the change reached it.
    struct Resource {
        std::string rel;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        struct timespec modified {};
    };

    // The files to move to the Trash: every resource of every asset to
    // delete, each still the file that was listed (and, where asked, still
    // exactly as snapshot).
    [[nodiscard]] std::expected<std::vector<Resource>, Error> resourcesToDelete(const std::vector<Record>& records,
                                                                                const PhotoChangeSet& changes,
                                                                                std::set<std::string>& deleting);
    // Notes the change, then copies every new file in under a hidden name
    // the folder walk skips, with the file times of the asset it was made
    // from (which must still be the file that was listed), and holds the
    // folder it will go to open. Comes after resourcesToDelete: the note
    // names the originals leaving too.
    [[nodiscard]] std::expected<std::vector<Record>, Error> stage(const std::vector<Record>& records,
                                                                  const std::vector<PhotoNewAsset>& creations);
    // Gives the staged files their visible names, never replacing anything,
    // and reads what they are. Comes after the originals left, so that a
    // copy may take its original's very name.
    [[nodiscard]] std::expected<void, Error> place(std::vector<Record>& created);
    [[nodiscard]] std::expected<void, Error> trash(const std::vector<Resource>& resources);
    // The index holds the change: its note goes.
    void finish();

    // Undoes every step taken; gives `e` back with the files that could not
    // go back under their own names.
    PhotoChangeFailure undo(Error e);

private:
    struct Trashed {
        UniqueFd parent;  // the folder it left
        std::string name;
        Resource resource;
    };
    [[nodiscard]] std::expected<void, Error> trashOne(const Resource& resource);
    // Puts a trashed file back from the Trash under its own name; one whose
    // name was taken meanwhile stays in the Trash, noted in keptAs_.
    void restore(const Trashed& t);
    // Takes the file `name` out of the private folder `folder` back into the
    // folder it left, under its own name or else a free one.
    void bringBack(int waitingFd, const std::string& folder, int parentFd, const std::string& rel,
                   const std::string& name);
    // Whether the library's path, and the path of the folder holding `rel`,
    // still lead to the root and the folder held open.
    [[nodiscard]] bool placeStands(int parentFd, const std::string& rel) const;
    // The trash folders a file of the root may have been moved into, found
    // from the root held open.
    [[nodiscard]] std::vector<std::filesystem::path> trashFileFolders() const;

    // A new file waiting in the root under a hidden name.
    struct Staged {
        std::string name;                            // empty once placed
        std::optional<TakenPlace::Attributes> kept;  // of the original whose place it takes
        UniqueFd folder;                             // where it goes
        std::string folderRel;                       // that folder below the root; "" for the root
        std::string wanted;                          // the name it takes when free
    };
    struct Placed {
        UniqueFd folder;
        std::string name;
        std::uint64_t inode = 0;
    };
    [[nodiscard]] std::expected<std::string, Error> placeOne(Staged& s);
    // What a staged copy is once written: its identity, size and content.
    struct CopyMade {
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::string sha256;
    };
    [[nodiscard]] std::expected<void, Error> writeNote(const std::vector<Record>& created,
                                                       const std::vector<CopyMade>& copies) const;

    int root_;
    const PhotoFolderLibrary::Options& options_;
    std::filesystem::path journal_;
    UniqueFd lock_;  // held by the process while it changes the library
    std::vector<Resource> leaving_;
    std::vector<std::string> deletions_;
    std::vector<Staged> staged_;
    std::vector<Placed> placed_;
    std::vector<Trashed> trashed_;
    std::vector<std::filesystem::path> keptAs_;
};

namespace PhotoLibraryTrash {

// The "files" folders of the trash folders a file of the library may have
// been moved into: the library's own Trash folder, then those of the file
// system that holds the root.
[[nodiscard]] std::vector<std::filesystem::path> fileFolders(const PhotoFolderLibrary::Options& options);

// What a file looked for in the Trash must be. An inode number is handed
// out again once the Trash is emptied, so it names a file only together
// with what else is known of it: each field given must match.
struct Wanted {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::int64_t> size;
    std::optional<struct timespec> modified;  // to the nanosecond
    // Where it lay: its Trash record must say it came from there, and its
    // name in the Trash must be the one the Trash gives a file of that name.
    std::optional<std::filesystem::path> origin;
};

// The entry of a regular file with this identity in one of `folders`: the
// open "files" folder and the name in it.
struct Found {
    UniqueFd folder;
    std::string name;
    std::filesystem::path trashFolder;  // the folder holding "files" and "info"
};
[[nodiscard]] std::optional<Found> find(const std::vector<std::filesystem::path>& folders, const Wanted& wanted);

}  // namespace PhotoLibraryTrash

// The note of the one change under way in a library, kept beside its index
// ("<index stem>-changing.json", 0600, written atomically as the folder
// cleanup's replacement journal is): the library folder's identity, the
// originals leaving (path below the root, device, inode, size and
// modification time), the copies coming (staged name, folder, wanted name,
// and once copied their identity, size and SHA-256) and the assets deleted
// and created. Names that are not UTF-8 travel unchanged. A note written
// before the sizes, times and hashes were noted reads with them absent.
namespace PhotoChangeJournal {

// A note is a few hundred bytes per file of the change; anything larger is
// not one, and one that would be larger is not written.
inline constexpr std::size_t kMaxNoteBytes = 16u << 20;

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
struct Original {
    std::string rel;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::int64_t> size;
    std::optional<struct timespec> modified;
};
struct Copy {
    std::string id;  // the asset it becomes
    std::string staged;
    std::string folder;  // below the root; "" for the root
    std::string wanted;
    std::uint64_t device = 0;  // 0 until it is copied
    std::uint64_t inode = 0;
    std::optional<std::uint64_t> size;  // once copied
    std::optional<std::string> sha256;  // lower-case hex, once copied
};
struct Note {
    std::optional<Identity> root;  // the library folder
    std::vector<Original> originals;
    std::vector<std::string> deletions;
    std::vector<Copy> copies;
};

[[nodiscard]] std::filesystem::path pathFor(const std::filesystem::path& indexFile);
[[nodiscard]] std::expected<void, Error> write(const std::filesystem::path& journal, const Note& note);
// The note; none when there is none. One that cannot be read (not a
// regular file, larger than kMaxNoteBytes, not JSON, nested too deeply, or
// not a note) is kept aside ("<stem>-damaged-<UTC time>.json") and gives
// none.
[[nodiscard]] std::optional<Note> read(const std::filesystem::path& journal);
void remove(const std::filesystem::path& journal);

}  // namespace PhotoChangeJournal

// What a change cut short by a crash left in the library root, set right at
// the next start. The root is opened without following a link, and a note
// is acted on only in the folder it names (device and inode): a library path
// swapped for a link or another folder leaves the note and every file as
// they are. The change a note names is done when the index holds it (`live`
// lists a copy or `deleted` an original: the note only goes). Else it is
// rolled back only when every original is proven to be the file that left
// (in its place, or in the Trash with its identity, size, modification time
// to the nanosecond, Trash name and recorded origin): the copies go (each
// only when its size and content are the ones noted), then each original
// comes back from the Trash under its own name. Otherwise (an original
// emptied from the Trash, a file that only shares its inode number, a note
// without those facts, no original at all) nothing is rolled back and every
// copy still staged is published in its original's place or under a free
// name beside it: a staged copy may be all that is left of a photo, so it
// is never removed in doubt. The note goes once no copy it names is staged.
// Files caught on their way to the Trash are put back where the index says
// they were, when the place is free, else left where they are. A staged copy
// no note names is left from an older run: it goes once older than
// `staleAfter`, but only while no library's note is pending, no note was
// found damaged and the root is reached without a link. Never removes an
// original.
void recoverInterruptedChanges(const PhotoFolderLibrary::Options& options, const std::vector<PhotoLibraryRecord>& live,
                               const std::vector<PhotoLibraryRecord>& deleted,
                               std::chrono::seconds staleAfter = std::chrono::minutes(10));

}  // namespace tessary
