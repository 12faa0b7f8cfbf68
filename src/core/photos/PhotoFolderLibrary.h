#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/photos/PhotoLibraryChanging.h"
#include "core/photos/PhotoLibraryIndex.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoVideoLibrary.h"
#include "core/support/Environment.h"
#include "platform/Error.h"

namespace tessary {

// The user's photo library: a folder of the user's own (by default the XDG
// Pictures folder), indexed in place. Photos are the JPEG, HEIC/HEIF and PNG
// files below it, videos the MOV, MP4 and M4V files (hidden entries and
// links are skipped); a video beside a photo with the same name stem makes
// it a Live Photo instead of a video of its own, and an ".aae" file beside a
// video with the same stem marks the video as edited. An index file below the
// data folder gives every photo a stable identifier (kept across renames
// within the folder, found again by device and inode), remembers what the
// files cannot say (favourite, a replaced photo's creation date and place)
// and lists the recently deleted photos, which stay readable from the Trash
// until they are purged. Change sets are all-or-nothing: new files are
// staged as hidden files, deletions go to the Trash, and the index is written
// last; a failure on the way undoes every step and leaves the index as it was.
// A new asset made from an original takes the original's name with its own
// extension (or the first free name after it), its folder and its file
// times. An entry whose file's size, modification time or inode changed is
// read again.
//
// Index paths are relative, never contain "..", and are opened component by
// component with O_NOFOLLOW; no path is built from a stored original file
// name. A file leaves for the Trash from a private folder of the root it is
// renamed into by descriptor, and the Trash takes it from that folder held
// open (see PhotoLibraryChangeSet). The index is read record by record: a
// damaged record costs itself, and a damaged or unreadable file is kept
// aside under a name of its own (see indexKeptAside). What a crash left in
// the root is set right at the first load of a later run. A file whose data
// is not on the machine (a sparse stand-in of a cloud-synced folder: a size
// but no allocated blocks) is listed but never read: no thumbnail, no
// digest, no re-encode.
//
// Shared by the threads that use it: one lock guards the index, file reads
// run outside it.
class PhotoFolderLibrary final : public PhotoLibraryProviding, public PhotoLibraryChanging, public PhotoVideoLibrary {
public:
    struct Options {
        std::filesystem::path root;
        std::filesystem::path indexFile;
        // The Trash folder that moved files land in ("<data folder>/Trash");
        // files of a library on a volume of its own land in that volume's.
        std::filesystem::path trashFolder;
        // Moves the entry `name` of the folder held open at `dirFd` into the
        // Trash when it is still the file of that device and inode, recorded
        // as coming from `restoresTo` (where it lay in the library); fails
        // with ESTALE when it is not. Trash::moveToTrashAt by default.
        std::function<std::expected<void, Error>(int dirFd, const std::string& name, dev_t device, ino_t inode,
                                                 const std::filesystem::path& restoresTo)>
            moveToTrash;
        // Test hook: called at each step of a change set ("staged", "trashed",
        // "placed", "commit", and "saved" once the index holds it); an error
        // makes that step fail ("saved" cannot fail).
        std::function<std::optional<Error>(std::string_view step)> fault;
    };

    struct DeletedAsset {
        std::string localIdentifier;
        std::string path;  // where it was, relative to the root
        Date deletedAt;
    };

    // The XDG Pictures folder (user-dirs.dirs), else ~/Pictures.
    static std::filesystem::path defaultRoot(const Environment& env);
    // The index of a root: "<data folder>/Tessary/PhotoLibrary/<hash of root>.json".
    static std::filesystem::path defaultIndexFile(const Environment& env, const std::filesystem::path& root);
    static Options defaultOptions(const Environment& env, const std::filesystem::path& root);
    // Access to a folder library is the file system's: granted when the
    // folder is there and can be listed and read.
    static bool requestAuthorization(const std::filesystem::path& root);
    // Why a folder can or cannot serve as the library: a folder the user may
    // not list or read is refused (only its permissions can change that); a
    // path that is no folder is missing.
    enum class FolderAccess { readable, refused, missing };
    static FolderAccess folderAccess(const std::filesystem::path& root);

    explicit PhotoFolderLibrary(Options options);
    ~PhotoFolderLibrary() override;
    PhotoFolderLibrary(const PhotoFolderLibrary&) = delete;
    PhotoFolderLibrary& operator=(const PhotoFolderLibrary&) = delete;

    std::vector<PhotoAssetRef> fetchAssets() override;
    // A video's thumbnail is a picture a second into it.
    std::optional<Image> thumbnail(std::string_view localIdentifier, int maxPixel) override;
    std::optional<std::string> sha256OfOriginal(std::string_view localIdentifier) override;

    std::vector<PhotoVideoAssetRef> fetchVideos() override;
    std::optional<PhotoVideoAssetRef> video(std::string_view localIdentifier) override;
    std::optional<PhotoVideoFile> videoFile(std::string_view localIdentifier) override;

    std::vector<PhotoLibraryAsset> assets(const std::vector<std::string>& localIdentifiers) override;
    // Of the given assets (each with the size its file had when it was
    // listed), those whose file is no longer that one: gone, of another size,
    // or not the file the index knows at its path (another device, inode or
    // modification time); a Live Photo whose video went has changed too. One
    // look at each file, without listing the folder.
    std::set<std::string> changedAssets(const std::map<std::string, std::int64_t, std::less<>>& listedSizes);
    std::optional<PhotoFullImage> fullImage(std::string_view localIdentifier) override;
    [[nodiscard]] std::expected<std::vector<std::string>, PhotoChangeFailure> performChanges(
        const PhotoChangeSet& changes) override;

    [[nodiscard]] std::expected<void, Error> setFavorite(std::string_view localIdentifier, bool favorite);
    std::vector<DeletedAsset> recentlyDeleted();
    // Forgets recently deleted assets (their files stay in the Trash, for the
    // user to empty).
    [[nodiscard]] std::expected<void, Error> purge(const std::vector<std::string>& localIdentifiers);

    // Where the index found damaged or unreadable at load was kept aside
    // ("<index stem>-damaged-<UTC time>.json" beside it, 0600, never
    // overwritten) before a new one took its place; none when it was sound.
    // Loads the index when that has not happened yet.
    std::optional<std::filesystem::path> indexKeptAside();

    const Options& options() const { return options_; }

    using Record = PhotoLibraryRecord;

private:
    struct Source;
    std::optional<Source> sourceOf(std::string_view localIdentifier, bool includeDeleted);
    std::optional<std::string> readWhole(const Source& source, std::size_t limit);
    void loadIndexLocked();
    void keepIndexAsideLocked();
    // Lists the folder again and brings the index up to date with it; false
    // when the folder cannot be opened (the index then stays as it was).
    bool refreshLocked();
    [[nodiscard]] std::expected<void, Error> saveIndexLocked(const std::string& text);
    std::string indexTextLocked(const std::vector<Record>& live, const std::vector<Record>& deleted) const;

    Options options_;
    std::mutex mutex_;
    bool loaded_ = false;
    std::vector<Record> records_;
    std::vector<Record> deleted_;
    std::optional<std::filesystem::path> indexKeptAside_;
    // Why a damaged index could not be kept aside; no index is written then.
    std::optional<Error> indexAsideFailure_;
};

}  // namespace tessary
