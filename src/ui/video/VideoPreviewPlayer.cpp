/*
 * Stacks a picture surface over a control strip, hands both the same player and keeps the strip's
 * duration in step with the player's status. Each status change runs loadDuration, which stores
 * the value and passes it to the controls. Showing the widget only emits a signal, while hiding it
 * acts on the player directly.
 */
#include "ui/video/VideoPreviewPlayer.h"

#include <QVBoxLayout>
#include <cmath>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/video/VideoPlaybackControls.h"
#include "ui/video/VideoPlayerSurface.h"

namespace tessary {

VideoPreviewPlayer::VideoPreviewPlayer(MediaPlayer* player, QWidget* parent) : QWidget(parent), player_(player) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    surface_ = new VideoPlayerSurface(player);
    column->addWidget(surface_, 1);
    auto* strip = new QWidget;
    strip_ = strip;
    Paint::background(strip, Theme::surface());
    auto* stripRow = new QVBoxLayout(strip);
    stripRow->setContentsMargins(12, 12, 12, 12);
    controls_ = new VideoPlaybackControls(player, 0);
    stripRow->addWidget(controls_);
    column->addWidget(strip);
    if (player_ != nullptr) connect(player_, &MediaPlayer::statusChanged, this, &VideoPreviewPlayer::loadDuration);
    // The player may be ready already, with no further status change to wait for.
    loadDuration();
}

void VideoPreviewPlayer::setDarkAppearance(bool dark) {
    Paint::background(strip_, dark ? Theme::slate() : Theme::surface());
    controls_->setDark(dark);
}

void VideoPreviewPlayer::loadDuration() {
    double d = 0;
    if (player_ != nullptr && player_->status() == MediaPlayer::Status::ready) {
        const auto loaded = player_->duration();
        // A missing, infinite, NaN or non-positive duration counts as 0, and so does any status
        // other than ready, so an earlier value does not linger.
        if (loaded && std::isfinite(*loaded) && *loaded > 0) d = *loaded;
    }
    duration_ = d;
    controls_->setDuration(d);
}

void VideoPreviewPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit appeared();
}

void VideoPreviewPlayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The pointer clears itself if the owner destroys the player first.
    if (player_ != nullptr) player_->pause();
}

}  // namespace tessary

#include "moc_VideoPreviewPlayer.cpp"
