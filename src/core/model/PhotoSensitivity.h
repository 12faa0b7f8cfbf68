#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/model/ModelEnum.h"

namespace tessary {

// How eagerly similar and blurry photos are found. Raw value = case name;
// stored under "photo.sim" and "photo.blur".
enum class PhotoSensitivity { loose, standard, strict };

inline constexpr std::array<Json::EnumName<PhotoSensitivity>, 3> kPhotoSensitivityNames{{
    {PhotoSensitivity::loose, "loose"},
    {PhotoSensitivity::standard, "standard"},
    {PhotoSensitivity::strict, "strict"},
}};
constexpr std::span<const Json::EnumName<PhotoSensitivity>> enumNames(PhotoSensitivity) {
    return kPhotoSensitivityNames;
}

// The localization key of the level's label ("photo.settings.level.loose", ...).
std::string_view labelKey(PhotoSensitivity s);

}  // namespace tessary
