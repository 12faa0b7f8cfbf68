#pragma once

#include <filesystem>

#include "UninstallScreens.h"

namespace tessary::screens {

// Renders the Photos review screens (the grid, the preview over it, the
// cluster and slimming reviews, the confirmation and the done screens) over
// a drawn stand-in library in `root`; the number of files that could not be
// written.
int renderPhotoReview(const std::filesystem::path& out, const std::filesystem::path& root, const Saver& save);

// The photo grid benchmark: a grid of `count` generated photos in a window
// (of the platform Qt runs on), scrolled from top to bottom a step at a time,
// while a 2 ms timer notes how late its ticks come. Prints the longest stall
// after the first screen of thumbnails and the peak resident memory; 0 when
// both stay within their goals.
int measurePhotoGrid(int count);

}  // namespace tessary::screens
