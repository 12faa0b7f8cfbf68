/*
 * Makes and keeps the small pictures for lists of crop candidates. request() runs the loader on
 * the pool, its continuation puts the result in pictures_ through store() and emits loaded, and
 * cached() then finds it. pictures_, order_ and bytes_ must change together, because eviction
 * relies on all three agreeing.
 */
#include "app/crop/VideoCropThumbnails.h"

#include "app/QueuedContinuation.h"
#include "app/crop/VideoCropBatchSession.h"
#include "core/folder/FolderThumbnail.h"
#include "platform/image/ImageCodec.h"

namespace tessary {

VideoCropThumbnails::Loader VideoCropThumbnails::defaultLoader() {
    return [](const std::filesystem::path& video, std::shared_ptr<const Image> frame,
              int maxPixel) -> std::optional<Image> {
        if (frame && !frame->empty()) {
            Image fitted = ImageCodec::fit(*frame, maxPixel);
            // An empty result from fitting falls through to the video's own thumbnail, as a
            // missing frame does.
            if (!fitted.empty()) return fitted;
        }
        return FolderThumbnail::image(video.string(), maxPixel);
    };
}

VideoCropThumbnails::VideoCropThumbnails(QThreadPool& pool, Loader loader, std::int64_t memoryBudget, QObject* parent)
    : QObject(parent), pool_(pool), loader_(std::move(loader)), budget_(memoryBudget) {}

std::shared_ptr<const Image> VideoCropThumbnails::cached(const std::filesystem::path& video, int maxPixel) const {
    const auto it = pictures_.find({video, maxPixel});
    // Null means either not loaded or remembered as impossible to make; request() tells them apart
    // by the key.
    return it == pictures_.end() ? nullptr : it->second;
}

void VideoCropThumbnails::request(const VideoCropCandidate& candidate, int maxPixel) {
    Key key{candidate.url, maxPixel};
    if (!loader_ || pictures_.contains(key) || pending_.contains(key)) return;
    pending_.insert(key);
    std::shared_ptr<const Image> frame;
    // The frame is copied so that the load does not depend on the candidate staying alive.
    if (candidate.analysis.previewFrame) frame = std::make_shared<const Image>(*candidate.analysis.previewFrame);
    runQueued(
        &pool_, this,
        [loader = loader_, video = candidate.url, frame = std::move(frame), maxPixel] {
            return loader(video, frame, maxPixel);
        },
        [this, key, generation = generation_](std::optional<Image> image) {
            // This comes before the erase because clear() has emptied pending_, and the same key
            // there now would belong to a newer request.
            if (generation != generation_) return;
            pending_.erase(key);
            // A picture that could not be made is remembered as none, so that
            // a list does not ask for it again on every rebuild.
            store(key, image && !image->empty() ? std::make_shared<const Image>(std::move(*image)) : nullptr);
            // Emitted after storing, so a slot can call cached() straight away.
            emit loaded(key.first, key.second);
        },
        [](const std::string&) { return std::optional<Image>(); });
}

void VideoCropThumbnails::store(const Key& key, std::shared_ptr<const Image> image) {
    bytes_ += image ? std::int64_t(image->rgb.size()) : 0;
    pictures_[key] = std::move(image);
    order_.push_back(key);
    // The newest always stays, whatever its size.
    while (bytes_ > budget_ && order_.size() > 1) {
        const auto oldest = pictures_.find(order_.front());
        if (oldest->second) bytes_ -= std::int64_t(oldest->second->rgb.size());
        pictures_.erase(oldest);
        order_.pop_front();
    }
}

void VideoCropThumbnails::clear() {
    // Running loads are not stopped; the new number makes their replies fail the comparison in
    // request().
    ++generation_;
    pictures_.clear();
    order_.clear();
    bytes_ = 0;
    pending_.clear();
}

}  // namespace tessary
