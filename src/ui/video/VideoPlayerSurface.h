#pragma once

#include <QPointer>
#include <QWidget>

#include "app/video/MediaPlayer.h"

namespace tessary {

// The picture of a player, painted at its own size (the player scaled it
// once for this surface) and centred on black, so that a picture of another
// shape is letterboxed, never cropped or stretched. A player whose file
// cannot be shown leaves one line of text instead of a black frame. The
// surface never owns, starts or pauses the player; detaching it (or
// destroying the surface) leaves the player as it is.
class VideoPlayerSurface final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPlayerSurface)

public:
    explicit VideoPlayerSurface(MediaPlayer* player = nullptr, QWidget* parent = nullptr);

    // The same player again changes nothing.
    void setPlayer(MediaPlayer* player);
    MediaPlayer* player() const { return player_; }
    // Corner radius of the clip (0: square).
    void setCornerRadius(double radius);
    // Where the picture is drawn for the current size.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sendViewport();

    QPointer<MediaPlayer> player_;
    QMetaObject::Connection frameConnection_;
    QMetaObject::Connection statusConnection_;
    double radius_ = 0;
};

}  // namespace tessary
