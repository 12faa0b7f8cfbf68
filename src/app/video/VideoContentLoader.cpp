/*
 * Turns a library video's identifier into a player in two steps: the file lookup runs on the pool,
 * and the player is made back on the main thread. Every load() and cancel() advances a generation
 * number, and a lookup that returns under an older number is discarded before it touches the
 * player or the state.
 */
#include "app/video/VideoContentLoader.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include "app/QueuedContinuation.h"
#include "app/video/VideoPlayer.h"
#include "core/photos/PhotoVideoLibrary.h"

namespace tessary {

VideoContentLoader::Engines VideoContentLoader::libraryEngines(std::shared_ptr<PhotoVideoLibrary> library) {
    Engines e;
    // The captured shared pointer keeps the library alive while a lookup is still running on the
    // pool.
    e.videoFile = [library](const std::string& id) -> std::optional<std::filesystem::path> {
        if (library == nullptr) return std::nullopt;
        auto file = library->videoFile(id);
        if (!file) return std::nullopt;
        return file->path;
    };
    e.makePlayer = [](const std::filesystem::path& file) -> std::unique_ptr<MediaPlayer> {
        return std::make_unique<VideoPlayer>(file);
    };
    return e;
}

VideoContentLoader::VideoContentLoader(Engines engines, QObject* parent)
    : QObject(parent), engines_(std::move(engines)) {}

VideoContentLoader::~VideoContentLoader() = default;

void VideoContentLoader::load(const std::string& localIdentifier) {
    const std::uint64_t generation = ++generation_;
    assetID_ = localIdentifier;
    if (player_) player_->pause();
    // The old player goes once control returns to the event loop: a view may
    // still hold it until it hears of the change.
    if (player_) player_.release()->deleteLater();
    // By now player_ is null, so listeners to this signal find no player and can let go of the old
    // one.
    state_ = State::loading;
    emit stateChanged();
    runQueued(
        QThreadPool::globalInstance(), this,
        [find = engines_.videoFile, localIdentifier] { return find ? find(localIdentifier) : std::nullopt; },
        [this, generation](std::optional<std::filesystem::path> file) {
            if (generation != generation_) return;
            if (file) player_ = engines_.makePlayer(*file);
            // Both a missing file and a makePlayer that returns null end in failed.
            state_ = player_ ? State::ready : State::failed;
            emit stateChanged();
        },
        [](const std::string&) { return std::optional<std::filesystem::path>(); });
}

void VideoContentLoader::cancel() {
    ++generation_;
    if (player_) player_->pause();
}

}  // namespace tessary

#include "moc_VideoContentLoader.cpp"
