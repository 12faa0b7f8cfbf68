#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"

namespace tessary::test {

// Pictures that claim far more pixels than their files hold, built at test
// time from real encodes, and a real photograph to hold them against.

// A picture coded by libheif's HEVC encoder: its configuration box (hvcC,
// whole) and its coded data.
struct HevcPicture {
    std::string config;
    std::string data;
    int width = 0;
    int height = 0;
};
HevcPicture hevcPicture(const Image& image, double quality = 0.5);

// The picture with the sequence parameter set of its configuration
// rewritten to declare a frame of width x height; its data unchanged.
HevcPicture withDeclaredFrame(HevcPicture picture, int width, int height);

// A HEIF file of one picture, as its item's size says.
std::string heifPicture(const HevcPicture& picture);

// A HEIF file whose primary picture is a grid of rows x cols cells, cell i
// showing tiles[cells[i]] (every tile of one size), followed by a free box
// of `padding` bytes.
std::string heifGrid(const std::vector<HevcPicture>& tiles, int rows, int cols, const std::vector<int>& cells,
                     std::size_t padding = 0);
// The grid of 27 x 27 cells that all name one flat 512 x 512 tile: a file of
// about two kilobytes (plus `padding`) that decodes to 13824 x 13824.
std::string expandingHeifGrid(std::size_t padding = 0);
// A HEIF file of one picture with a thumbnail item.
std::string heifWithThumbnail(const HevcPicture& picture, const HevcPicture& thumbnail);

// A real JPEG of `base` (EXIF orientation 6) whose frame header is patched to
// claim side x side, its scan data cut after `scanBytes` bytes, and comment
// segments before the scan making the file `fileBytes` long.
std::string expandingJpeg(const Image& base, int side, std::size_t scanBytes, std::size_t fileBytes);

// A real photograph from a Debian package: ImageMagick's built-in rose, as a
// JPEG. None when ImageMagick is not installed.
std::optional<std::string> realPhotograph();

}  // namespace tessary::test
