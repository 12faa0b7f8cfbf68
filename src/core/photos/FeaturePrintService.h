#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/Image.h"

namespace tessary {

// An image descriptor: a small vector summarising a picture's layout of
// brightness and colour, built to stay close under what separates the shots
// of one burst (a small shift, a brightness change, re-compression, a slight
// crop) and far apart for different scenes. Opaque to its users, who only
// compare and store it. `version` changes whenever the recipe does; prints of
// different versions are never compared.
struct FeaturePrint {
    std::uint32_t version = 0;
    std::vector<float> values;
    bool operator==(const FeaturePrint&) const = default;
};

// Stateless; any thread.
namespace FeaturePrintService {
// 2: the print is unchanged, but the sharpness score stored beside it is
// measured another way; entries of 1 are analysed again. 3: the same for
// the score's new scale (calibrated on real photographs). 4: the score
// also sees a smear along one direction and leaves JPEG block borders out.
inline constexpr std::uint32_t kVersion = 4;
// None for an empty picture.
std::optional<FeaturePrint> featurePrint(const Image& image);
// 0 for equal prints, growing with difference; none for prints of another
// version or shape.
std::optional<float> distance(const FeaturePrint& a, const FeaturePrint& b);
}  // namespace FeaturePrintService

// The stored text form: Base64 of a self-describing record (magic, version,
// count, little-endian floats).
std::optional<std::string> encodeFeaturePrint(const FeaturePrint& print);
// None for text that is not Base64, not such a record, or of another version.
std::optional<FeaturePrint> decodeFeaturePrint(std::string_view text);

}  // namespace tessary
