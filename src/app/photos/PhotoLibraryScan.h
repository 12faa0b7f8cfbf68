#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/photos/PhotoCleanupState.h"

namespace tessary {

// The work of a library scan, off the main thread: the photo engine, then
// the duplicate videos, then the videos worth slimming, each only while no
// stop was asked. The categories come in that order. Progress texts go to
// `progress` as they come (the photo engine's closing text is held back: the
// videos follow), and `videosBegin` is called when the video steps start.
// An engine that throws ends the scan with nothing found.
namespace PhotoLibraryScan {

struct Found {
    std::vector<PhotoCategoryResult> categories{};
    bool stopped = false;
};

Found run(const PhotoCleanupState::Engines& engines, const PhotoScanConfig& config,
          const PhotoCleanupState::ScanProgress& progress, const std::function<void()>& videosBegin,
          std::stop_token stop);

}  // namespace PhotoLibraryScan
}  // namespace tessary
