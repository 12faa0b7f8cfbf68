/*
 * Decides whether a re-encoded file changes its extension and picks the name it then takes. Letter
 * case is folded before the comparison, so "CLIP.AVI" yields "mp4" while "clip.mov" yields none.
 */
#include "core/folder/FolderReplacementNaming.h"

#include "core/media/VideoOriginalReplacement.h"
#include "platform/Paths.h"

namespace tessary::FolderCleaner {

std::optional<std::string> replacementExtension(const std::filesystem::path& original) {
    std::string ext = Paths::extension(original.filename().string());
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast to unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "avi") return "mp4";
    return std::nullopt;
}

std::filesystem::path replacementURL(const std::filesystem::path& original, const std::string& ext,
                                     const ExistsTest& exists) {
    return VideoOriginalReplacement::freeName(original, ext, exists);
}

}  // namespace tessary::FolderCleaner
