#pragma once

#include <filesystem>

#include "UninstallScreens.h"

namespace tessary::screens {

// Renders the shared video views (the preview player paused on a picture,
// the compare player and its sheet, the progress card in its states, the
// originals review, the Photos preview and the folder tool's preview sheet)
// over clips made with the ffmpeg tool in `root`; the number of files that
// could not be written.
int renderVideo(const std::filesystem::path& out, const std::filesystem::path& root, const Saver& save);

// The playback benchmark: plays `clip` from its start for `seconds` (or to
// its end) in a preview player in a window, with a 5 ms timer noting how
// late its ticks come, and prints the pictures shown and passed over and the
// longest main-thread stall as one JSON line. 0 when it kept up: fewer than
// 2 pictures passed over per 10 s and no stall above 16 ms.
int measurePlayback(const std::filesystem::path& clip, double seconds);

}  // namespace tessary::screens
