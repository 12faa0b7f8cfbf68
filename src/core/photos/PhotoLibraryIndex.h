#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Json.h"
#include "platform/image/Exif.h"

namespace tessary {

// One asset as the photo library's index remembers it.
struct PhotoLibraryRecord {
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
    // A copy the cleanup made in place of an original (a re-encode, a still,
    // a slimmed video): it is never offered for re-encoding again.
    bool replacement = false;
    // What the file's header says of where it came from: a camera's maker or
    // model in its EXIF, or a screenshot tool's mark in a PNG.
    bool cameraMade = false;
    bool screenshotMark = false;
};

// The JSON form of the photo library's index file. The file is the user's
// to write, so every value is checked: text where text belongs, integers
// within their range where integers belong, plainly relative paths. One bad
// record costs only that record. Stateless; any thread.
namespace PhotoLibraryIndex {

// The largest side a record may give; larger is damage.
inline constexpr std::int64_t kMaxSide = 1 << 20;
// The longest duration a record may give, in seconds.
inline constexpr double kMaxDuration = 1e7;

struct Loaded {
    std::vector<PhotoLibraryRecord> live;
    std::vector<PhotoLibraryRecord> deleted;
    // Something in the file could not be used: records, or all of it.
    bool damaged = false;
};

// The records of an index text. An unreadable document gives nothing and is
// damaged; a readable one gives every good record, and is damaged when a
// record had to be left out.
[[nodiscard]] Loaded parse(std::string_view text);

[[nodiscard]] std::string text(const std::filesystem::path& root, const std::vector<PhotoLibraryRecord>& live,
                               const std::vector<PhotoLibraryRecord>& deleted);

[[nodiscard]] Json::Value toJson(const PhotoLibraryRecord& r);
// Nothing when a field is missing, of the wrong type or out of range.
[[nodiscard]] std::optional<PhotoLibraryRecord> recordFromJson(const Json::Value& j);

// Whether a file name is one the cleanup gave its copies before they took
// their original's name: a ".heic"/".heif" name beginning with "morvanta-"
// in any case, or a UUID with such an extension. Only the last path
// component counts. Records of older indexes are recognised by it.
[[nodiscard]] bool isOldCopyName(std::string_view name);

// Whether a stored path is plainly relative: no empty, "." or ".."
// component, no leading "/".
[[nodiscard]] bool isSafeRelative(std::string_view rel);

}  // namespace PhotoLibraryIndex
}  // namespace tessary
