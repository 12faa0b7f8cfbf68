#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/video/MediaPlayer.h"

namespace tessary {

class PhotoVideoLibrary;

// The player behind the Photos preview of one library video: looks the
// video's file up through the photo library (on the global thread pool) and
// makes a player for it, which does not start by itself. Each load first
// returns to loading; a newer load or cancel() drops the result of an older
// one, so a fast change of video never shows the previous one. Owns the
// player. Main thread.
class VideoContentLoader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoContentLoader)

public:
    enum class State { loading, ready, failed };

    struct Engines {
        // Pool: the local file of a library video; none when the library has
        // no such asset or its data is not on this machine.
        std::function<std::optional<std::filesystem::path>(const std::string& localIdentifier)> videoFile;
        // Main thread: a player for a file.
        std::function<std::unique_ptr<MediaPlayer>(const std::filesystem::path&)> makePlayer;
    };
    // Over a photo library shared with the Photos tool.
    static Engines libraryEngines(std::shared_ptr<PhotoVideoLibrary> library);

    explicit VideoContentLoader(Engines engines, QObject* parent = nullptr);
    ~VideoContentLoader() override;

    // Pauses the current player, drops it and looks `localIdentifier` up.
    void load(const std::string& localIdentifier);
    // The view left the screen: the player pauses and a lookup under way is
    // dropped (the state stays as it is).
    void cancel();

    State state() const { return state_; }
    MediaPlayer* player() const { return player_.get(); }
    const std::string& assetID() const { return assetID_; }

signals:
    void stateChanged();

private:
    Engines engines_;
    std::string assetID_;
    State state_ = State::loading;
    std::unique_ptr<MediaPlayer> player_;
    std::uint64_t generation_ = 0;
};

}  // namespace tessary
