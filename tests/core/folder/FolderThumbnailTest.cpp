/*
 * Checks that a photo or a video clip on disk is reduced to a picture fitting a square of the
 * given side, and that undecodable or absent files yield an empty optional.
 */
#include "core/folder/FolderThumbnail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/image/ImageCodec.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderThumbnailTest {

namespace fs = std::filesystem;

TEST(FolderThumbnail, APhotoFitsTheSquareKeepingItsShape) {
    test::TempDir dir;
    // Three bytes per pixel, all 120, so only the dimensions matter here.
    Image wide{400, 200, std::vector<std::uint8_t>(400 * 200 * 3, 120)};
    const auto jpeg = ImageCodec::encodeJpeg(wide, 80);
    ASSERT_TRUE(jpeg.has_value());
    const auto path = dir.write("Pictures/panorama.jpg", *jpeg);
    const auto image = FolderThumbnail::image(path.string(), 152);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 152);
    // The longer side sets the scale: 152 / 400 = 0.38, and 200 * 0.38 = 76.
    EXPECT_EQ(image->height, 76);
}

TEST(FolderThumbnail, ARotatedClipComesOutUprightAndTallerThanWide) {
    test::TempDir dir;
    const auto clip = test::copyClip(dir, "rotated.mp4");
    const auto image = FolderThumbnail::image(clip.string(), 236);
    ASSERT_TRUE(image.has_value());
    // With the height the longer side, bounding it by 236 below bounds the width too.
    EXPECT_GT(image->height, image->width);
    EXPECT_LE(image->height, 236);
}

TEST(FolderThumbnail, WhatCannotBeDecodedGivesNoPicture) {
    test::TempDir dir;
    // The extensions promise a photo or a movie that the bytes don't hold; the last file has no
    // bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"broken.jpg", "not a jpeg at all"},
        {"broken.mp4", "not a movie either"},
        {"empty.heic", ""},
    };
    for (const auto& [name, content] : cases) {
        const auto path = dir.write(name, content);
        EXPECT_FALSE(FolderThumbnail::image(path.string(), 152).has_value()) << name;
    }
    // Never written to the directory, so opening fails before any decoding.
    EXPECT_FALSE(FolderThumbnail::image((dir / "missing.jpg").string(), 152).has_value());
}

}  // namespace FolderThumbnailTest
}  // namespace tessary
