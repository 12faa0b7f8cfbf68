#pragma once

#include <filesystem>

#include "app/photos/PhotoCleanupState.h"

namespace tessary {

class AppContext;

// The real engines of the Photos tool: the photo and library video engines
// over one folder library for the whole session (shared by scans, cleanups,
// thumbnails and previews), the analysis caches in the data folder, the
// video fingerprint cache, and the context's cleanup history.
namespace PhotoCleanupEngines {

// Over the folder library at `libraryRoot`.
PhotoCleanupState::Engines standard(AppContext& context, const std::filesystem::path& libraryRoot);
// Over the stored library folder, else the XDG Pictures folder.
PhotoCleanupState::Engines standard(AppContext& context);

}  // namespace PhotoCleanupEngines
}  // namespace tessary
