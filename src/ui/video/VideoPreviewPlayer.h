#pragma once

#include <QPointer>
#include <QWidget>

#include "app/video/MediaPlayer.h"

namespace tessary {

class VideoPlayerSurface;
class VideoPlaybackControls;

// A player surface above its control strip, for a player the caller owns:
// it learns the duration when the player has read its file, and pauses the
// player when it leaves the screen. It never starts playback itself.
class VideoPreviewPlayer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPreviewPlayer)

public:
    explicit VideoPreviewPlayer(MediaPlayer* player, QWidget* parent = nullptr);

    MediaPlayer* player() const { return player_; }
    double duration() const { return duration_; }
    VideoPlayerSurface* surface() const { return surface_; }
    VideoPlaybackControls* controls() const { return controls_; }
    // The strip drawn dark, for previews over a dark background.
    void setDarkAppearance(bool dark);

signals:
    // The preview came on screen (the folder sheet starts playback then).
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadDuration();

    QPointer<MediaPlayer> player_;
    double duration_ = 0;
    VideoPlayerSurface* surface_ = nullptr;
    VideoPlaybackControls* controls_ = nullptr;
    QWidget* strip_ = nullptr;
};

}  // namespace tessary
