#pragma once

#include <filesystem>
#include <string_view>

#include "support/TempDir.h"

namespace tessary::test {

// A generated clip by name ("h264-aac.mp4"). The clips are made by the
// ctest fixture step "MediaClips.Make" into the build's test-media folder
// (or the folder TESSARY_TEST_MEDIA names); a missing clip fails the
// calling test.
std::filesystem::path testClip(std::string_view name);

// A private copy of a clip in `dir`, for tests that damage or rewrite it.
std::filesystem::path copyClip(const TempDir& dir, std::string_view name);

}  // namespace tessary::test
