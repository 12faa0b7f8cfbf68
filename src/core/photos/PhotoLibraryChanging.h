#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/media/VideoFileSnapshot.h"
#include "core/support/Json.h"
#include "platform/Error.h"
#include "platform/image/Exif.h"
#include "platform/image/Image.h"

namespace tessary {

// An existing asset as the cleaner needs it: its size and the properties a
// replacement carries over.
struct PhotoLibraryAsset {
    std::string localIdentifier;
    std::int64_t byteSize = 0;  // the first resource's size; 0 when unknown
    std::optional<Date> creationDate;
    std::optional<Exif::Location> location;
    bool isFavorite = false;
    // The other files that leave the disk with it (a Live Photo's video, an
    // edited video's adjustment data); 0 when none.
    std::int64_t companionBytes = 0;
    // Where the file lies in the library folder, with "/" between folders;
    // empty when the library does not tell.
    std::string relativePath{};
};

struct PhotoFullImage {
    Image image;  // upright
    ImageMetadata metadata;
    // The file as it is stored and its name: a copy that could not be made
    // smaller keeps its very bytes.
    std::string original{};
    std::string fileName{};
};

// A new asset made from a prepared file, which the library copies in (the
// caller removes its file afterwards).
struct PhotoNewAsset {
    std::filesystem::path file;
    // The name wanted for an asset made from nothing in the library.
    std::string originalFilename;
    std::optional<Date> creationDate;
    std::optional<Exif::Location> location;
    bool isFavorite = false;
    // The asset the file was made from (a re-encode, a still, a slimmed
    // video), deleted by the same change: the new asset takes its name with
    // the file's extension (or the first free name after it), its folder and
    // its file times, and is marked as the cleanup's copy.
    std::optional<std::string> madeFrom{};
};

// One change of the library: all of it takes effect, or none of it.
struct PhotoChangeSet {
    std::vector<PhotoNewAsset> creations;
    std::vector<std::string> deletions;  // local identifiers; every resource of each goes
    // Assets among the deletions whose file must still be exactly as it was
    // when this snapshot was taken; any difference refuses the whole change.
    std::vector<std::pair<std::string, VideoFileSnapshot>> unchangedFiles{};
};

// Why a change set was refused (nothing of it took effect), and the files
// it could not put back under their own names (a name taken meanwhile, a
// folder gone): where each was left, for the user to find.
struct PhotoChangeFailure {
    Error error;
    std::vector<std::filesystem::path> keptAs{};
};

// The write side of the photo library, as the photo cleaner sees it. Calls
// block and are made from background threads only; data that is not on this
// machine is never fetched.
class PhotoLibraryChanging {
public:
    virtual ~PhotoLibraryChanging() = default;
    // The assets that exist for the identifiers, in library order.
    virtual std::vector<PhotoLibraryAsset> assets(const std::vector<std::string>& localIdentifiers) = 0;
    // The full-size photo; none when it is gone or cannot be decoded from local data.
    virtual std::optional<PhotoFullImage> fullImage(std::string_view localIdentifier) = 0;
    // Applies the whole change set or nothing; gives the new assets'
    // identifiers. A refusal because an asset, or a folder on its way,
    // changed since it was listed has the error code ESTALE.
    [[nodiscard]] virtual std::expected<std::vector<std::string>, PhotoChangeFailure> performChanges(
        const PhotoChangeSet& changes) = 0;
};

// A copy a change made in place of an asset: where it lies in the library
// folder ("2023/IMG_0042.heic") and its size.
struct PhotoMadeCopy {
    std::string relativePath;
    std::int64_t byteSize = 0;
    bool operator==(const PhotoMadeCopy&) const = default;
};

// The copies a change made, by the identifier of the asset each was made
// from, found through the identifiers performChanges gave for the creations
// (in their order). A copy the library cannot place is left out.
std::map<std::string, PhotoMadeCopy> madeCopies(PhotoLibraryChanging& library, const PhotoChangeSet& changes,
                                                const std::vector<std::string>& created);

}  // namespace tessary
