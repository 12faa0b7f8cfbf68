#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/photos/PhotoModels.h"

namespace tessary {

// The orders of the photo grid. Photos without a capture date come last in
// both date orders, and ties go by identifier, so the order is total.
enum class PhotoGridSort { newest, oldest, largest };

inline constexpr std::array kPhotoGridSorts = {PhotoGridSort::newest, PhotoGridSort::oldest, PhotoGridSort::largest};

std::string_view rawValue(PhotoGridSort sort);
std::optional<PhotoGridSort> photoGridSort(std::string_view rawValue);
std::string_view titleKey(PhotoGridSort sort);
// Whether a goes before b.
bool goesBefore(PhotoGridSort sort, const PhotoAsset& a, const PhotoAsset& b);
std::vector<PhotoAsset> sorted(PhotoGridSort sort, std::vector<PhotoAsset> assets);

}  // namespace tessary
