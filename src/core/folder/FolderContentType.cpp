/*
 * Decides whether a file is a photo or a video, and of which kind, from its name first and from
 * its leading bytes as a fallback. contentTypeAt joins the two: it looks the extension up in a
 * constant table and, when that gives nothing, reads the head of the file and compares it with
 * container signatures. The byte check returns movie types only, so a photo needs a listed
 * extension to get an image type. Nothing is kept between calls.
 */
#include "core/folder/FolderContentType.h"

#include <array>
#include <string>
#include <utility>

#include "platform/RegularFile.h"

namespace tessary {

namespace {

struct ExtensionType {
    std::string_view extension;
    FolderContentType type;
};

// Entries are lower-case and without the dot, because the lookup lower-cases the name's extension
// and then compares exactly.
constexpr std::array<ExtensionType, 31> kExtensions{{
    {"jpg", FolderContentType::jpeg},
    {"jpeg", FolderContentType::jpeg},
    {"jpe", FolderContentType::jpeg},
    {"heic", FolderContentType::heic},
    {"heif", FolderContentType::heif},
    {"hif", FolderContentType::heif},
    {"png", FolderContentType::png},
    {"gif", FolderContentType::gif},
    {"tif", FolderContentType::tiff},
    {"tiff", FolderContentType::tiff},
    {"bmp", FolderContentType::bmp},
    {"webp", FolderContentType::webp},
    {"dng", FolderContentType::rawImage},
    {"cr2", FolderContentType::rawImage},
    {"nef", FolderContentType::rawImage},
    {"arw", FolderContentType::rawImage},
    {"mov", FolderContentType::quickTimeMovie},
    {"qt", FolderContentType::quickTimeMovie},
    {"mp4", FolderContentType::mpeg4Movie},
    {"m4v", FolderContentType::appleM4v},
    {"avi", FolderContentType::avi},
    {"mkv", FolderContentType::matroska},
    {"mpg", FolderContentType::mpeg},
    {"mpeg", FolderContentType::mpeg},
    {"webm", FolderContentType::webm},
    {"3gp", FolderContentType::mpeg4Movie},
    {"3g2", FolderContentType::mpeg4Movie},
    {"mts", FolderContentType::mpeg},
    {"m2ts", FolderContentType::mpeg},
    {"m2t", FolderContentType::mpeg},
    {"ts", FolderContentType::mpeg},
}};

}  // namespace

std::optional<FolderContentType> folderContentType(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // A trailing dot, as in "clip.", counts as no extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) return std::nullopt;
    std::string ext(fileName.substr(dot + 1));
    // Four is the length of the longest extension in the table; a longer entry added there would
    // never match unless this limit grows with it.
    if (ext.size() > 4) return std::nullopt;
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& e : kExtensions)
        if (e.extension == ext) return e.type;
    return std::nullopt;
}

std::optional<FolderContentType> sniffedMovieType(std::string_view head) {
    const auto at = [&](std::size_t offset, std::string_view bytes) {
        // The size is tested first because substr throws when the offset lies past the end of a
        // short head.
        return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
    };
    const auto byte = [&](std::size_t offset) {
        // 0x100 is one more than a byte can hold, so an offset past the end equals no sync byte.
        return offset < head.size() ? static_cast<unsigned char>(head[offset]) : 0x100U;
    };
    if (at(4, "ftyp")) return at(8, "qt  ") ? FolderContentType::quickTimeMovie : FolderContentType::mpeg4Movie;
    // Old QuickTime files begin with their movie or media box.
    if (at(4, "moov") || at(4, "mdat") || at(4, "wide")) return FolderContentType::quickTimeMovie;
    // Matroska's header names its document type; WebM is a Matroska.
    if (at(0, "\x1A\x45\xDF\xA3"))
        return head.find("webm") != std::string_view::npos ? FolderContentType::webm : FolderContentType::matroska;
    if (at(0, "RIFF") && at(8, "AVI ")) return FolderContentType::avi;
    // The length is given because the literal begins with a zero byte: measured as a C string it
    // would be empty and match every head.
    if (at(0, std::string_view("\0\0\x01\xBA", 4))) return FolderContentType::mpeg;
    // Transport streams: a sync byte every 188 bytes, or every 192 after a
    // four-byte time code (Blu-ray and camcorder files).
    if (byte(0) == 0x47 && byte(188) == 0x47 && byte(376) == 0x47) return FolderContentType::mpeg;
    // The furthest offset read is 388, which the 400 bytes of kMovieSniffBytes cover.
    if (byte(4) == 0x47 && byte(196) == 0x47 && byte(388) == 0x47) return FolderContentType::mpeg;
    return std::nullopt;
}

std::optional<FolderContentType> contentTypeAt(int folderFd, const char* name, std::int64_t size) {
    // Tested before the lookup, since a string_view must not be built from a null pointer.
    if (name == nullptr) return std::nullopt;
    if (auto type = folderContentType(name)) return type;
    // An unlisted extension gets here as well as a missing one: "notes.txt" of 300,000 bytes is
    // sniffed, one of 200,000 is not.
    if (folderFd < 0 || size < kMovieSniffMinBytes) return std::nullopt;
    // A name that does not say: cameras and recorders write names of their own.
    const auto head = RegularFile::headAt(folderFd, name, kMovieSniffBytes);
    return head ? sniffedMovieType(*head) : std::nullopt;
}

bool isImage(FolderContentType type) {
    // Relies on the order of the enumerators: image types come first and rawImage is the last of
    // them. A new image type must go before rawImage, or isMovie will claim it.
    return std::to_underlying(type) <= std::to_underlying(FolderContentType::rawImage);
}

bool isMovie(FolderContentType type) { return !isImage(type); }

bool isJpeg(FolderContentType type) { return type == FolderContentType::jpeg; }

bool isHeic(FolderContentType type) { return type == FolderContentType::heic; }

}  // namespace tessary
