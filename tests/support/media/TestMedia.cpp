#include "support/media/TestMedia.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessary::test {

std::filesystem::path testClip(std::string_view name) {
    const char* dir = std::getenv("TESSARY_TEST_MEDIA");
    if (dir == nullptr || *dir == '\0') dir = TESSARY_TEST_MEDIA_DIR;
    std::filesystem::path p = std::filesystem::path(dir) / name;
    if (!std::filesystem::is_regular_file(p)) {
        ADD_FAILURE() << "missing test clip " << p << ": the ctest fixture step MediaClips.Make makes it";
    }
    return p;
}

std::filesystem::path copyClip(const TempDir& dir, std::string_view name) {
    const auto target = dir / name;
    std::filesystem::copy_file(testClip(name), target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

}  // namespace tessary::test
