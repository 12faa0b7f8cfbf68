#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/photos/PhotoVideoLibrary.h"

namespace tessary::test {

// A video library held in memory: the listed videos, and for those whose
// data is "on this machine" a file and its snapshot.
class FakeVideoLibrary final : public PhotoVideoLibrary {
public:
    std::vector<PhotoVideoAssetRef> fetchVideos() override {
        std::lock_guard lock(mutex_);
        return videos;
    }
    std::optional<PhotoVideoAssetRef> video(std::string_view id) override {
        std::lock_guard lock(mutex_);
        for (const auto& v : videos)
            if (v.localIdentifier == id) return v;
        return std::nullopt;
    }
    std::optional<PhotoVideoFile> videoFile(std::string_view id) override {
        std::lock_guard lock(mutex_);
        ++fileRequests;
        if (auto it = files.find(std::string(id)); it != files.end()) return it->second;
        return std::nullopt;
    }

    std::vector<PhotoVideoAssetRef> videos;
    std::map<std::string, PhotoVideoFile> files;
    std::atomic<int> fileRequests = 0;

private:
    std::mutex mutex_;
};

// A video of the library with one video resource of `bytes` (none unknown).
inline PhotoVideoAssetRef libraryVideo(std::string id, std::int64_t width, std::int64_t height, double duration,
                                       std::optional<std::int64_t> bytes, int creationDay = 1) {
    PhotoVideoAssetRef v;
    v.localIdentifier = std::move(id);
    v.pixelWidth = width;
    v.pixelHeight = height;
    v.duration = duration;
    v.creationDate = Date(std::chrono::hours(24 * creationDay));
    v.resources.push_back({PhotoResourceType::video, v.localIdentifier + ".mov", bytes});
    return v;
}

}  // namespace tessary::test
