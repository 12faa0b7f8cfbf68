#pragma once

#include <QWidget>

#include "app/video/VideoPlaybackControlsState.h"

class QAbstractButton;
class QLabel;
class QSlider;

namespace tessary {

class SymbolView;

// The one-line strip under a player: play/pause, the seek slider and
// "time / duration". It drives a player it does not own and never pauses it
// when it goes; it polls the player only while on screen.
class VideoPlaybackControls final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPlaybackControls)

public:
    explicit VideoPlaybackControls(MediaPlayer* player = nullptr, double duration = 0, QWidget* parent = nullptr);

    void setPlayer(MediaPlayer* player);
    void setDuration(double duration);
    // Light symbols and text for a dark background.
    void setDark(bool dark);
    VideoPlaybackControlsState& state() { return state_; }

    QAbstractButton* toggleButton() const { return toggle_; }
    QSlider* slider() const { return slider_; }
    QString timeText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void styleToggle();
    void sliderValueChanged(int value);

    VideoPlaybackControlsState state_;
    QAbstractButton* toggle_ = nullptr;
    SymbolView* toggleSymbol_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* time_ = nullptr;
    bool rendering_ = false;
    bool dark_ = false;
};

}  // namespace tessary
