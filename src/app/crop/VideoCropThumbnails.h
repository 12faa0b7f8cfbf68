#pragma once

#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/image/Image.h"

namespace tessary {

struct VideoCropCandidate;

// The pictures of the crop tool's lists: each candidate's analysed frame
// fitted into a maxPixel square on the work pool, kept in memory until the
// next scan up to a byte budget (the oldest go first), so that building a
// list of candidates scales no frame on the main thread. A candidate without an analysed frame gets its video's first
// frame.
//
// Owned by the crop session; main thread. Loads run on the pool and report
// back through `loaded`, queued to the main thread; clear() starts a new
// generation, whose replies alone are kept.
class VideoCropThumbnails final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropThumbnails)

public:
    // pool: the picture of `video` fitted into a maxPixel square, from the
    // analysed `frame` when there is one; none when it cannot be made.
    using Loader = std::function<std::optional<Image>(const std::filesystem::path& video,
                                                      std::shared_ptr<const Image> frame, int maxPixel)>;
    static Loader defaultLoader();

    static constexpr std::int64_t kMemoryBudget = std::int64_t(32) << 20;

    explicit VideoCropThumbnails(QThreadPool& pool, Loader loader = defaultLoader(),
                                 std::int64_t memoryBudget = kMemoryBudget, QObject* parent = nullptr);

    void setLoader(Loader loader) { loader_ = std::move(loader); }

    // The picture in memory, if any; never blocks.
    std::shared_ptr<const Image> cached(const std::filesystem::path& video, int maxPixel) const;
    // Starts loading a picture not in memory and not already on its way.
    void request(const VideoCropCandidate& candidate, int maxPixel);
    // Forgets every picture; loads still running are dropped when they end.
    void clear();

signals:
    // A load finished (with or without a picture).
    void loaded(const std::filesystem::path& video, int maxPixel);

private:
    using Key = std::pair<std::filesystem::path, int>;

    QThreadPool& pool_;
    Loader loader_;
    std::uint64_t generation_ = 0;
    void store(const Key& key, std::shared_ptr<const Image> image);

    std::int64_t budget_;
    std::int64_t bytes_ = 0;
    std::map<Key, std::shared_ptr<const Image>> pictures_;
    std::list<Key> order_;  // oldest first
    std::set<Key> pending_;
};

}  // namespace tessary
