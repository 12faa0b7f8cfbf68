#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessary {

// One row of a review shown before a destructive action: the file or folder,
// the bytes it occupies and the localization key of what will be done to it.
// Its identity is the path text, so a review lists each path once. Tools
// compare a review on screen with their current plan by equality.
struct CleanupReviewItem {
    std::filesystem::path url;
    std::int64_t size = 0;
    std::string actionKey;

    std::string id() const { return url.string(); }
    bool operator==(const CleanupReviewItem&) const = default;
};

}  // namespace tessary
