#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/photos/PhotoCleanupState.h"

namespace tessary {

// The work of a library scan, off the main thread: the photo engine, then
// the duplicate videos, then the videos worth slimming, each only while no
// stop was asked. The categories come in that order. Progress texts go to
// `progress` as they come (the photo engine's closing text is held back: the
// videos follow), `videosBegin` is called when the video steps start, and
// the duplicate videos' fraction goes to `videoProgress`.
// A step that throws is left out and its reason kept; the others' findings
// stand.
namespace PhotoLibraryScan {

struct Found {
    std::vector<PhotoCategoryResult> categories{};
    bool stopped = false;
    // Why a step stopped by an error (the first one), when one did.
    std::optional<std::string> failure{};
};

Found run(const PhotoCleanupState::Engines& engines, const PhotoScanConfig& config,
          const PhotoCleanupState::ScanProgress& progress, const std::function<void()>& videosBegin,
          const PhotoCleanupState::ScanFraction& videoProgress, std::stop_token stop);

}  // namespace PhotoLibraryScan
}  // namespace tessary
