/*
 * Shows a player's current frame and tells the player how many device pixels there are to fill.
 * The size goes out through sendViewport when a player is attached, on every resize and on every
 * status change. A new frame comes back only as a repaint request: paintEvent asks the player for
 * the image each time, so no picture is kept here.
 */
#include "ui/video/VideoPlayerSurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <cmath>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

VideoPlayerSurface::VideoPlayerSurface(MediaPlayer* player, QWidget* parent) : QWidget(parent) {
    // An opaque widget gets no background from Qt, so paintEvent must cover the whole rectangle.
    // Rounded corners break that promise, which is why setCornerRadius takes the attribute back
    // for a radius above 0.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 90);
    setPlayer(player);
}

void VideoPlayerSurface::setPlayer(MediaPlayer* player) {
    if (player == player_) return;
    // The stored handles cut only this surface's own two connections; on the first call they are
    // empty and nothing happens.
    disconnect(frameConnection_);
    disconnect(statusConnection_);
    player_ = player;
    if (player_ != nullptr) {
        frameConnection_ = connect(player_, &MediaPlayer::frameChanged, this, qOverload<>(&QWidget::update));
        statusConnection_ = connect(player_, &MediaPlayer::statusChanged, this, [this] {
            sendViewport();
            update();
        });
        sendViewport();
    }
    update();
}

void VideoPlayerSurface::setCornerRadius(double radius) {
    radius_ = radius;
    setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
    update();
}

void VideoPlayerSurface::sendViewport() {
    if (player_ == nullptr) return;
    // Layout sizes are logical and the player works in device pixels: 321 wide at a ratio of 1.5
    // is 481.5, sent as 482.
    const double ratio = devicePixelRatioF();
    player_->setViewportSize(
        QSize(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio))));
}

void VideoPlayerSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sendViewport();
}

QRect VideoPlayerSurface::pictureRect() const {
    if (player_ == nullptr) return {};
    const QImage image = player_->frame();
    if (image.isNull()) return {};
    // The picture is made for this size; while a new one is on its way after
    // a resize, the old one is fitted.
    const double ratio = devicePixelRatioF();
    QSizeF size(image.width() / ratio, image.height() / ratio);
    // A picture that fills one side to within 1.5 is kept as it is, which absorbs rounding. In an
    // 800 by 600 surface 800 by 450 stays, while a leftover 400 by 225 misses both sides and is
    // scaled to 800 by 450.
    if (size.width() > width() || size.height() > height() ||
        (std::abs(size.width() - width()) > 1.5 && std::abs(size.height() - height()) > 1.5)) {
        size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    }
    const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
    return QRectF(origin, size).toAlignedRect();
}

void VideoPlayerSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
    if (radius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.setClipPath(clip);
    }
    p.fillRect(rect(), Theme::black());
    if (player_ == nullptr) return;
    // Tested before the frame, so the message wins even if the player still holds a picture.
    if (player_->status() == MediaPlayer::Status::failed) {
        p.setPen(Theme::white());
        p.setFont(Theme::Typography::body());
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                   Paint::qs(L("video.duplicates.unavailable")));
        return;
    }
    const QImage image = player_->frame();
    if (image.isNull()) return;
    p.drawImage(pictureRect(), image);
}

}  // namespace tessary

#include "moc_VideoPlayerSurface.cpp"
