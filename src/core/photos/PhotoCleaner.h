#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/photos/PhotoLibraryChanging.h"
#include "core/photos/PhotoModels.h"
#include "platform/image/Image.h"

namespace tessary {

struct PhotoCleanOutcome {
    std::int64_t deletedCount = 0;  // assets deleted or replaced
    std::int64_t freedBytes = 0;    // only for assets that really left the library
    std::int64_t failedCount = 0;
    bool cancelled = false;  // stopped before the library was changed; nothing changed
    // The library refused a change because an asset, or a folder on its way,
    // changed since it was listed: nothing of that change took effect.
    bool changed = false;
    // Files a refused change could not put back under their own names: where
    // each was left, for the user to find.
    std::vector<std::filesystem::path> keptAs{};

    // Every failed asset with why, in the order they failed; failedCount
    // counts them.
    std::vector<PhotoCleanFailure> failures{};
    // Of the files that left the library, the bytes that went to the Trash
    // (the library's deletions do): they take their space until it is emptied.
    std::int64_t trashedBytes = 0;
    // Each replaced asset's copy, by the original's identifier.
    std::map<std::string, PhotoMadeCopy> copies{};

    // Counts one asset as failed, with why.
    void fail(std::string id, std::string reasonKey, std::string systemReason = {});
    // Counts the assets of a refused change as failed, with why.
    void refused(const PhotoChangeFailure& failure, const std::vector<std::string>& ids);
    // Every one of `ids` failed for the same reason.
    static PhotoCleanOutcome allFailed(const std::vector<std::string>& ids, std::string reasonKey);
};

enum class PhotoCleanRefusal { alreadyRunning };

// Changes the photo library for the Photos cleanup: deletes assets, replaces
// photos by smaller HEIC re-encodes, replaces Live Photos by stills; a
// replacement carries its original's EXIF block and takes its name (with
// the ".heic" extension), folder and file times. A still is never larger
// than its photo: when the re-encode does not shrink it, the still is the
// photo's own bytes under its own name. What a run frees is what leaves the
// disk, a Live Photo's video included. Each call makes one
// all-or-nothing change of the library after every replacement file is
// prepared. Replacement files are written to a private
// temporary folder (mkdtemp, 0700; files created exclusively, never through a
// link) that is removed on every way out. A photo whose declared size its
// data cannot hold, or that is larger than the HEVC encoder takes
// (ImageCodec::kMaxEncodePixels), is not re-encoded: it counts as failed.
// Calls block and run on a
// background thread; the stop token is polled between assets while
// replacements are prepared. Only one call runs at a time in the process: a
// second one while another runs is refused.
class PhotoCleaner {
public:
    struct Options {
        std::filesystem::path tempParent;  // default: $TMPDIR or /tmp
        // The HEIC encoder; tests replace it to control the re-encode's size.
        std::function<std::optional<std::string>(const Image&, double quality, const ImageMetadata&)> encode;
    };

    explicit PhotoCleaner(PhotoLibraryChanging& library, Options options = {});

    using Result = std::expected<PhotoCleanOutcome, PhotoCleanRefusal>;
    [[nodiscard]] Result deleteAssets(const std::vector<std::string>& ids, std::int64_t estimatedBytes,
                                      std::stop_token stop = {});
    [[nodiscard]] Result recompress(const std::vector<std::string>& ids, PhotoQuality quality,
                                    std::int64_t estimatedBytes, std::stop_token stop = {});
    [[nodiscard]] Result convertLiveToStill(const std::vector<std::string>& ids, std::int64_t estimatedBytes,
                                            std::stop_token stop = {});

    // HEIC bytes of the picture at quality 0..1, carrying its EXIF block (with
    // the orientation set upright, since the pixels are) and ICC profile.
    static std::optional<std::string> heicData(const Image& image, double quality, const ImageMetadata& metadata = {});

private:
    enum class Kind { recompress, still };
    Result replace(const std::vector<std::string>& ids, double quality, Kind kind, std::stop_token stop);

    PhotoLibraryChanging& library_;
    Options options_;
};

}  // namespace tessary
