#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessary {

// The content type of a photo or video file of a folder, as the name's
// extension declares it (compared case-insensitively); the bytes are not
// read. Only the types the folder tool works on exist: any other file has no
// content type here.
enum class FolderContentType : std::uint8_t {
    jpeg,
    heic,
    heif,
    png,
    gif,
    tiff,
    bmp,
    webp,
    rawImage,
    quickTimeMovie,
    mpeg4Movie,
    appleM4v,
    avi,
    matroska,
    mpeg,
    webm,
};

// The type of a file name from its last extension; none for other files and
// for names without an extension (".jpg" alone is a hidden name, not a JPEG).
[[nodiscard]] std::optional<FolderContentType> folderContentType(std::string_view fileName);
// The movie container the first bytes of a file announce (MP4 and QuickTime,
// Matroska and WebM, AVI, MPEG transport and program streams), for a file
// whose name does not say: cameras and recorders write names of their own.
// Needs the first 400 bytes, or the whole file when it is shorter.
[[nodiscard]] std::optional<FolderContentType> sniffedMovieType(std::string_view head);
inline constexpr std::size_t kMovieSniffBytes = 400;
// Files smaller than this are no video worth a look; their first bytes are
// not read.
inline constexpr std::int64_t kMovieSniffMinBytes = 256 * 1024;
// The type of the regular file `name` of the folder open as `folderFd`, of
// `size` bytes: its name's type, else, from kMovieSniffMinBytes up, the
// movie its first bytes announce (a link is never followed).
[[nodiscard]] std::optional<FolderContentType> contentTypeAt(int folderFd, const char* name, std::int64_t size);
[[nodiscard]] bool isImage(FolderContentType type);
[[nodiscard]] bool isMovie(FolderContentType type);
[[nodiscard]] bool isJpeg(FolderContentType type);
[[nodiscard]] bool isHeic(FolderContentType type);

}  // namespace tessary
