#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/photos/PhotoLibraryIndex.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoVideoLibrary.h"
#include "platform/Error.h"
#include "platform/TakenPlace.h"
#include "platform/UniqueFd.h"

namespace tessary {

// The files of the photo library folder: which names are assets, how they
// are reached below the root (component by component, never through a
// link), read, listed and described. Stateless; any thread.
namespace PhotoLibraryFiles {

inline constexpr std::size_t kHeaderBytes = 512u << 10;
inline constexpr std::size_t kMaxPhotoBytes = 512u << 20;
inline constexpr int kMaxDepth = 32;
// New files wait under this prefix until the change that brings them in.
inline constexpr std::string_view kStagedPrefix = ".tessary-staged-";
// A file on its way to the Trash waits in a folder of this prefix.
inline constexpr std::string_view kTrashingPrefix = ".tessary-trashing-";

[[nodiscard]] std::string lower(std::string_view s);
[[nodiscard]] std::string extensionOf(std::string_view name);
[[nodiscard]] bool isPhotoName(std::string_view name);
[[nodiscard]] bool isVideoName(std::string_view name);
// The adjustment data of an edited video lies beside it under the same stem.
[[nodiscard]] bool isSidecarName(std::string_view name);
[[nodiscard]] std::string stemOf(std::string_view name);

[[nodiscard]] UniqueFd openRoot(const std::filesystem::path& root);
// The same, refusing a link anywhere on the way (ELOOP): what a crash left
// is set right only in the folder the path itself names.
[[nodiscard]] UniqueFd openRootWithoutLinks(const std::filesystem::path& root);
// Opens the folder holding `rel` below rootFd, component by component,
// refusing links; gives the folder and the last component's name.
[[nodiscard]] std::optional<std::pair<UniqueFd, std::string>> openParent(int rootFd, std::string_view rel);
[[nodiscard]] std::optional<std::string> readFd(int fd, std::size_t limit);

[[nodiscard]] Date dateFromStat(const struct timespec& ts);
// Whether the file's data is on this machine (not a sparse stand-in).
[[nodiscard]] bool isLocal(const struct stat& st);
// Width, height, creation date and place from a photo's header; a date or
// place the header does not give stays as the record had it.
void inspectInto(int fd, const struct stat& st, PhotoLibraryRecord& r);
// Size, duration, creation date and place from a video's container; a date
// or place the container does not give stays as the record had it.
void inspectVideoInto(const std::filesystem::path& file, PhotoLibraryRecord& r);

[[nodiscard]] PhotoAssetRef refOf(const PhotoLibraryRecord& r);
[[nodiscard]] PhotoVideoAssetRef videoRefOf(const PhotoLibraryRecord& r);
// Newest capture first; photos without a date last; ties by path.
void sortLibraryOrder(std::vector<PhotoLibraryRecord>& records);

struct Found {
    std::string rel;
    struct stat st;
};

struct Listing {
    std::vector<Found> photos;
    std::vector<Found> videos;
    std::set<std::string> videoPaths;
    std::set<std::string> sidecars;  // lower-case relative paths
};

// Every photo, video and sidecar below the root, without following links and
// skipping hidden entries (the library's own staged files among them).
void walk(int dirFd, const std::string& prefix, int depth, Listing& out);
// The names in an open folder ("." and ".." left out), from its start; the
// descriptor stays open.
[[nodiscard]] std::vector<std::string> namesIn(int dirFd);
// The adjustment sidecar of a video, by the exact name that lies beside it
// in the folder open at `dirFd`.
[[nodiscard]] std::optional<std::string> sidecarOf(int dirFd, const std::string& rel);
// The video beside a photo under the same stem: a Live Photo's motion.
[[nodiscard]] std::optional<std::string> pairedVideoOf(const std::string& photoRel,
                                                       const std::set<std::string>& videos);
// A plain, visible file name safe to create in the root; else a fresh one.
[[nodiscard]] std::string newFileName(std::string_view wanted, std::string_view fallbackExtension);
// Copies `from` into a new file `name` of `dirFd` (never through a link,
// never over an existing entry). A copy that takes an original's place is
// given that original's times and permission bits (`kept`), and is private
// until then.
[[nodiscard]] std::expected<void, Error> copyInto(const std::filesystem::path& from, int dirFd, const std::string& name,
                                                  const TakenPlace::Attributes* kept = nullptr);

}  // namespace PhotoLibraryFiles
}  // namespace tessary
