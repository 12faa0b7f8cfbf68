#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/media/VideoAsset.h"
#include "core/photos/PhotoModels.h"

namespace tessary {

// How the Photos screens name an asset: by its file, as the user's folder
// shows it, with where it lies, its size and its date. The library is a
// folder the user arranged, so its names and folders are what tell two
// copies apart; an identifier is never shown. Pure functions of the asset and
// the language in force.
namespace PhotoAssetText {

// The file's name; "Untitled" when the library tells none.
std::string name(const std::string& relativePath);
// The folder within the library ("2023/Trips"); "Top folder" at the top.
std::string folder(const std::string& relativePath);
// The date in the language's medium form with the time; empty when unknown.
std::string date(const std::optional<std::chrono::system_clock::time_point>& when);
// The parts that are known, " · " between them: the folder (when asked),
// the size and the date.
std::string details(const std::string& relativePath, std::int64_t bytes,
                    const std::optional<std::chrono::system_clock::time_point>& when, bool withFolder);

std::string name(const PhotoAsset& asset);
std::string name(const VideoAsset& asset);
std::string details(const PhotoAsset& asset, bool withFolder = true);
std::string details(const VideoAsset& asset, bool withFolder = true);
// The name over the details with the folder: what a tile's tooltip says.
std::string tooltip(const PhotoAsset& asset);

}  // namespace PhotoAssetText
}  // namespace tessary
