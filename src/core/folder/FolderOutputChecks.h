#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/folder/FolderModels.h"
#include "core/media/VideoCompressor.h"
#include "platform/image/Image.h"

namespace tessary {

// The cheap checks the folder cleaner runs before a new file may take a
// user's file's place, and before it touches a user's file at all. Every
// other tool that replaces a user's photo or video (the Photos cleanup, the
// crop tool, the damaged-video lanes) uses these same checks. Stateless; any
// thread; none fails: a file that cannot be read is simply not valid.
namespace FolderCleaner {

// Whether the MP4/QuickTime file has a box of type "moov" (case-sensitive)
// among its top-level boxes. Reads only the box headers; a box claiming to
// run past the end of the file ends the walk with false. A link is not
// followed.
[[nodiscard]] bool hasTopLevelMoovAtom(const std::filesystem::path& path);

// True without an expected duration (or one not above 0); otherwise when
// |actual - expected| is at most the larger of 5 % of expected and 1 s.
[[nodiscard]] bool durationMatches(double actual, std::optional<double> expected);

// A re-encoded video fit to be handed over: a top-level movie box, a finite
// positive duration matching `expectedDuration`, a video track and a first
// picture that decodes.
[[nodiscard]] bool isValidVideo(const std::filesystem::path& path, std::optional<double> expectedDuration,
                                std::stop_token stop = {});
// Whether the video stream `streamIndex` (the shown track when negative)
// yields its first picture.
[[nodiscard]] bool canDecodeFirstFrame(const std::filesystem::path& path, int streamIndex = -1,
                                       std::stop_token stop = {});
// Whether the first audio track yields its first block of samples; false for
// a file without sound.
[[nodiscard]] bool canDecodeFirstAudioSample(const std::filesystem::path& path, std::stop_token stop = {});

// Whether encoded photo bytes (JPEG or HEIC), or a photo file, decode into a
// picture of positive width and height. A link is not followed.
[[nodiscard]] bool isValidImageData(std::string_view bytes);
[[nodiscard]] bool isValidImageFile(const std::filesystem::path& path);

// Whether the file, reached again below the folder the scan listed it under
// (FolderPlace), is still the regular file the scan saw: its device and
// inode where the scan has them, and its size and modification time exactly
// where the scan has a date. A symbolic link in the file's place or on its
// way, or another mount on its way, counts as changed and is never followed.
[[nodiscard]] bool sourceUnchanged(const FolderMediaFile& file);

// Removes temporary files that earlier, interrupted runs left in the scratch
// folders of these files (each folder once), when older than an hour. A file
// that a running check still holds open is never removed, nor anything the
// replacement journal (`journal`, the default one when none) names.
void purgeStaleScratch(const std::vector<FolderMediaFile>& files,
                       const std::optional<std::filesystem::path>& journal = std::nullopt);

// The photo as JPEG at lossy quality 0..1, carrying the metadata given
// (EXIF as APP1, the ICC profile as APP2); none when encoding fails.
[[nodiscard]] std::optional<std::string> jpegData(const Image& image, double quality,
                                                  const ImageMetadata& metadata = {});

// MPEG-4 for the extensions mp4, m4v and avi (any case), QuickTime otherwise.
[[nodiscard]] VideoCompressor::FileType videoFileType(const std::filesystem::path& output);

}  // namespace FolderCleaner
}  // namespace tessary
