/*
 * Turns an item's relative path, byte count and creation date into display strings. The asset
 * overloads unpack those fields and pass them to the path-based functions, so photos and videos
 * read alike. Fallback words are looked up on each call, so they follow the language in force.
 */
#include "ui/photos/PhotoAssetText.h"

#include <filesystem>
#include <vector>

#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"

namespace tessary::PhotoAssetText {

std::string name(const std::string& relativePath) {
    // "2023/Trips/a.jpg" gives "a.jpg"; an empty path, or one ending in a separator, has no file
    // name and takes the translated fallback.
    const std::string file = std::filesystem::path(relativePath).filename().string();
    return file.empty() ? L("photo.slim.item") : file;
}

std::string folder(const std::string& relativePath) {
    const std::string parent = std::filesystem::path(relativePath).parent_path().string();
    return parent.empty() ? L("photo.file.top") : parent;
}

std::string date(const std::optional<std::chrono::system_clock::time_point>& when) {
    return when ? LDate(*when, DateStyle::mediumStyle, DateStyle::shortStyle) : std::string();
}

std::string details(const std::string& relativePath, std::int64_t bytes,
                    const std::optional<std::chrono::system_clock::time_point>& when, bool withFolder) {
    std::vector<std::string> parts;
    if (withFolder) parts.push_back(folder(relativePath));
    parts.push_back(formatBytes(bytes));
    // An unknown date adds no part, so no separator is left dangling at the end.
    if (auto d = date(when); !d.empty()) parts.push_back(std::move(d));
    std::string out;
    // The separator goes before a part only once something is written: "2023/Trips", then " · "
    // and the size.
    for (const auto& part : parts) out += (out.empty() ? "" : " \u00B7 ") + part;
    return out;
}

std::string name(const PhotoAsset& asset) { return name(asset.relativePath); }
std::string name(const VideoAsset& asset) { return name(asset.relativePath); }

std::string details(const PhotoAsset& asset, bool withFolder) {
    return details(asset.relativePath, asset.byteSize, asset.creationDate, withFolder);
}

std::string details(const VideoAsset& asset, bool withFolder) {
    return details(asset.relativePath, asset.byteSize, asset.creationDate, withFolder);
}

std::string tooltip(const PhotoAsset& asset) { return name(asset) + "\n" + details(asset, true); }

}  // namespace tessary::PhotoAssetText
