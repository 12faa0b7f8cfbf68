#pragma once

#include <filesystem>

namespace tessary::screens {

// Renders the AI report screens (deep scan progress, the report while it is
// prepared, complete, failed, with a conversation, and the folder picker)
// from fixture sessions under `root` into `out`; the number of images that
// could not be written.
int renderInsights(const std::filesystem::path& root, const std::filesystem::path& out);

}  // namespace tessary::screens
