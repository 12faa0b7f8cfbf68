#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessary::test {

// A moving picture and its copies, made with FFmpeg at test time: 12 s at
// 25 fps of a pan across a photograph (640 x 360, H.264 with B-frames and a
// keyframe every 250 pictures, so two in the clip), its stream copies to
// MPEG-TS and M2TS, a re-encode to MPEG-TS at 854 wide whose clock starts
// at 5 s, and a VP9 WebM at 640 wide; beside it two pans of the same length
// across other photographs. Every encoder runs one thread, given as an
// output option, so the clips are the same on any machine.
struct CopiedFootage {
    std::filesystem::path folder;
    // "original.mp4", "stream-copy.ts", "stream-copy.m2ts",
    // "reencoded-854.ts", "copy-640.webm".
    std::vector<std::filesystem::path> copies;
    // "other-a.mp4", "other-b.mp4".
    std::vector<std::filesystem::path> others;
    std::int64_t picturesPerClip = 300;

    // The copies, then the others.
    std::vector<std::filesystem::path> all() const;
    // The file names of `paths`, sorted.
    static std::vector<std::string> names(const std::vector<std::string>& paths);
};

// Where Debian's wallpaper packages put the photographs the footage pans
// across; empty when mate-backgrounds is not installed.
std::filesystem::path footagePhotographs();

// The footage, made once for the build into "copied-footage-1" of the test
// media folder (where the fixture step puts its clips). Fails the calling
// test when FFmpeg fails; call only when footagePhotographs() is not empty.
const CopiedFootage& copiedFootage();

// Copies of `files` in `dir`, for tests that need the footage in a folder
// of their own.
std::vector<std::filesystem::path> copyFilesInto(const std::vector<std::filesystem::path>& files,
                                                 const std::filesystem::path& dir);

// A 20 s MPEG-TS of 320 x 180 at 25 fps (500 pictures) whose only keyframe,
// the first picture's IDR slice, is removed: no picture in it can be shown
// and no seek finds a keyframe. Made in `dir`; fails the calling test when
// FFmpeg fails.
inline constexpr std::int64_t kKeyframelessPictures = 500;
std::filesystem::path makeKeyframelessStream(const std::filesystem::path& dir);

}  // namespace tessary::test
