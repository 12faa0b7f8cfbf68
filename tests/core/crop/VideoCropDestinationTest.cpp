/*
 * Checks which name a cropped copy gets in a folder where other names may be taken. Each test
 * fills a temporary folder, asks for a name and compares it; the source path only supplies the
 * stem, so it need not exist.
 */
#include "core/crop/VideoCropDestination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace tessary {
namespace VideoCropDestinationTest {

namespace fs = std::filesystem;

TEST(VideoCropDestination, TakesTheFirstFreeCroppedNameWithTheMp4Extension) {
    test::TempDir dir;
    const fs::path x = dir.write("x.mp4", "v");
    EXPECT_EQ(VideoCropDestination::available(x, dir.path()), dir / "x-cropped.mp4");
    dir.write("x-cropped.mp4", "c");
    EXPECT_EQ(VideoCropDestination::available(x, dir.path()), dir / "x-cropped-1.mp4");

    const fs::path clip = dir.write("clip.MOV", "v");
    dir.write("clip-cropped.mp4");
    // The plain name and 1 to 4 are taken here and the link below takes 5, so 6 is the first one
    // free.
    for (int n = 1; n <= 4; ++n) dir.write("clip-cropped-" + std::to_string(n) + ".mp4");
    // A dangling link takes its name as well.
    fs::create_symlink(dir / "gone", dir / "clip-cropped-5.mp4");
    EXPECT_EQ(VideoCropDestination::available(clip, dir.path()), dir / "clip-cropped-6.mp4");

    // The suffix is added even to a stem that already ends in it.
    const fs::path cropped = dir / "x-cropped.mp4";
    EXPECT_EQ(VideoCropDestination::available(cropped, dir.path()), dir / "x-cropped-cropped.mp4");
}

TEST(VideoCropDestination, EndsWithAUniqueNameWhenTheNumberedOnesAreTaken) {
    test::TempDir dir;
    for (int n = 0; n <= 999; ++n) {
        dir.write(n == 0 ? "full/f-cropped.mp4" : "full/f-cropped-" + std::to_string(n) + ".mp4");
    }
    const std::string name = VideoCropDestination::available(dir / "full" / "f.mp4", dir / "full").filename();
    // The middle part differs on every run, so only its length of 36 is checked; the 4 is ".mp4".
    EXPECT_EQ(name.size(), std::string("f-cropped-").size() + 36 + 4) << name;
    EXPECT_TRUE(name.starts_with("f-cropped-"));
    EXPECT_TRUE(name.ends_with(".mp4"));
}

}  // namespace VideoCropDestinationTest
}  // namespace tessary
