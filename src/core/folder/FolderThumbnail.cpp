/*
 * Makes the small picture shown for one file. The file name alone picks the route: movie types
 * have a frame sampled at time zero, while everything else, unknown types included, is read whole
 * and decoded as a photo. A step that fails ends in none, so the caller gets either a non-empty
 * picture or nothing.
 */
#include "core/folder/FolderThumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/folder/FolderContentType.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"
#include "platform/image/ImageCodec.h"
#include "platform/media/MediaInput.h"
#include "platform/media/VideoFrameSampler.h"

namespace tessary::FolderThumbnail {
namespace {

// Larger photos are not worth a thumbnail's read.
constexpr std::int64_t kMaxPhotoBytes = std::int64_t(256) << 20;

std::optional<std::string> readPhoto(const std::string& path) {
    auto fd = RegularFile::open(path);
    struct stat st {};
    // The size is tested before the buffer is allocated, as the buffer takes the full size at
    // once.
    if (!fd || ::fstat(fd->get(), &st) != 0 || st.st_size > kMaxPhotoBytes) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd->get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        // The file may have shrunk since fstat, so reading can end early; the resize below then
        // cuts off the unread zero bytes.
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

std::optional<Image> videoFrame(const std::string& path, int maxPixel) {
    auto input = MediaInput::open(path);
    if (!input) return std::nullopt;
    int stream = -1;
    for (const auto& s : input->streams()) {
        // Cover art is listed as a video stream too, so attached pictures are passed over to reach
        // real footage.
        if (s.kind == MediaKind::video && !s.isAttachedPicture) {
            stream = s.index;
            break;
        }
    }
    if (stream < 0) return std::nullopt;
    // The input is moved into the sampler, so the stream index has to be found before this point.
    auto sampler =
        VideoFrameSampler::open(std::move(*input), stream, {.maxWidth = maxPixel, .maxHeight = maxPixel, .threads = 1});
    if (!sampler) return std::nullopt;
    // A single request at 0/1 seconds, so the answer is the first element.
    const MediaRational start[] = {MediaRational{0, 1}};
    auto frames = sampler->sample(start, VideoFrameSampler::Tolerance::exact);
    if (frames.empty() || !frames.front() || frames.front()->image.empty()) return std::nullopt;
    return std::move(frames.front()->image);
}

}  // namespace

std::optional<Image> image(const std::string& path, int maxPixel) {
    // Zero or a negative size is raised to 1.
    maxPixel = std::max(1, maxPixel);
    const auto type = folderContentType(std::filesystem::path(path).filename().string());
    if (type && isMovie(*type)) return videoFrame(path, maxPixel);
    auto bytes = readPhoto(path);
    if (!bytes) return std::nullopt;
    auto decoded = ImageCodec::decode(*bytes, maxPixel);
    if (!decoded || decoded->image.empty()) return std::nullopt;
    return std::move(decoded->image);
}

}  // namespace tessary::FolderThumbnail
