#include "core/folder/FolderContentType.h"

#include <array>
#include <string>
#include <utility>

namespace tessary {

namespace {

struct ExtensionType {
    std::string_view extension;
    FolderContentType type;
};

constexpr std::array<ExtensionType, 27> kExtensions{{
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
    {"mts", FolderContentType::mpeg},
}};

}  // namespace

std::optional<FolderContentType> folderContentType(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) return std::nullopt;
    std::string ext(fileName.substr(dot + 1));
    if (ext.size() > 4) return std::nullopt;
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& e : kExtensions)
        if (e.extension == ext) return e.type;
    return std::nullopt;
}

bool isImage(FolderContentType type) {
    return std::to_underlying(type) <= std::to_underlying(FolderContentType::rawImage);
}

bool isMovie(FolderContentType type) { return !isImage(type); }

bool isJpeg(FolderContentType type) { return type == FolderContentType::jpeg; }

bool isHeic(FolderContentType type) { return type == FolderContentType::heic; }

}  // namespace tessary
