/*
 * Puts a play button, a position slider and a time label over a `VideoPlaybackControlsState`,
 * which holds the player, the duration and the position. User input goes to the state, and its
 * `changed` signal leads back to `render()`, which copies the state into the widgets. The
 * `rendering_` flag keeps those updates from being taken as user input. The slider works in whole
 * milliseconds and the state in seconds, so values are converted on the way in and out.
 */
#include "ui/video/VideoPlaybackControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <cmath>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The slider counts milliseconds.
constexpr double kUnitsPerSecond = 1000;

// Rounds to the nearest millisecond: 2.5 gives 2500 and 1.0006 gives 1001. The value must be
// finite and fit an `int`, which holds a little over 24 days.
int units(double seconds) { return static_cast<int>(std::lround(seconds * kUnitsPerSecond)); }

}  // namespace

VideoPlaybackControls::VideoPlaybackControls(MediaPlayer* player, double duration, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto* toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("video.playback.toggle"));
    toggle->setAutoRaise(true);
    toggle->setFixedSize(24, 24);
    toggle->setCursor(Qt::PointingHandCursor);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleSymbol_ = new SymbolView("play.fill", 20, Theme::ink());
    // The symbol lies on top of the button; without this it would receive the clicks meant for the
    // button.
    toggleSymbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggleRow->addWidget(toggleSymbol_, 0, Qt::AlignCenter);
    toggle_ = toggle;
    styleToggle();
    connect(toggle_, &QAbstractButton::clicked, &state_, &VideoPlaybackControlsState::togglePlay);
    row->addWidget(toggle_);

    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("video.playback.position"));
    slider_->setAccessibleName(Paint::qs(L("video.crop.seek")));
    // Makes `valueChanged` fire throughout a drag rather than only at its end, so the time label
    // can follow the knob.
    slider_->setTracking(true);
    // Press and release bracket the drag for the state, so it can tell values set during a drag
    // from others.
    connect(slider_, &QSlider::sliderPressed, &state_, [this] { state_.setEditing(true); });
    connect(slider_, &QSlider::sliderReleased, &state_, [this] { state_.setEditing(false); });
    connect(slider_, &QSlider::valueChanged, this, &VideoPlaybackControls::sliderValueChanged);
    row->addWidget(slider_, 1);

    time_ = Paint::label({}, Theme::Typography::monospacedDigits(Theme::Typography::system(11)), Theme::muted());
    time_->setMinimumWidth(88);
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(time_);

    // Connected only once all widgets exist, because `render()` uses every one of them and the two
    // setters below may already trigger it. The final call fills the widgets even if neither
    // setter reports a change.
    connect(&state_, &VideoPlaybackControlsState::changed, this, &VideoPlaybackControls::render);
    state_.setPlayer(player);
    state_.setDuration(duration);
    render();
}

void VideoPlaybackControls::setPlayer(MediaPlayer* player) { state_.setPlayer(player); }

void VideoPlaybackControls::setDuration(double duration) { state_.setDuration(duration); }

void VideoPlaybackControls::sliderValueChanged(int value) {
    // `render()` moves the slider too. If the range shrinks from 10000 to 5000 with the knob at
    // 8000, Qt moves it to 5000 and emits `valueChanged`, which must not reach the state as the
    // user's choice.
    if (rendering_) return;
    // A drag moves the knob and the label only; the release seeks.
    state_.setSliderValue(value / kUnitsPerSecond);
}

void VideoPlaybackControls::styleToggle() {
    // The style's own raised panel is near white: on the dark player it hid
    // the white symbol. The hover is a faint tint of the symbol's colour.
    const QColor tint = dark_ ? Theme::white(0.18) : Theme::pillBg();
    toggle_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent; }"
                                          "QToolButton:hover, QToolButton:pressed { background: %1; }")
                               .arg(tint.name(QColor::HexArgb)));
}

void VideoPlaybackControls::setDark(bool dark) {
    dark_ = dark;
    styleToggle();
    // Passes the label's current font back in, so only the colour changes and the digits keep
    // their equal width.
    Paint::style(time_, time_->font(), dark ? Theme::white(0.7) : Theme::muted());
    // `styleToggle()` sets only the button's background; the symbol's colour is chosen from
    // `dark_` in `render()`.
    render();
}

QString VideoPlaybackControls::timeText() const { return time_->text(); }

void VideoPlaybackControls::render() {
    rendering_ = true;
    const bool playing = state_.isPlaying();
    toggleSymbol_->setName(playing ? "pause.fill" : "play.fill");
    const QString toggleText = Paint::qs(L(playing ? "video.crop.pause" : "video.crop.play"));
    toggle_->setToolTip(toggleText);
    toggle_->setAccessibleName(toggleText);
    toggle_->setEnabled(state_.buttonEnabled());
    const QColor ink = dark_ ? Theme::white() : Theme::ink();
    toggleSymbol_->setColor(state_.buttonEnabled() ? ink : Theme::faint());
    // The range must come before the value, because a slider limits a value to its current range:
    // 4000 set while the maximum is still 0 would end up as 0.
    slider_->setRange(0, units(state_.sliderUpperBound()));
    // While the user holds the knob, playback must not pull it away; the label below is still
    // updated.
    if (!slider_->isSliderDown()) slider_->setValue(units(state_.sliderValue()));
    slider_->setEnabled(state_.sliderEnabled());
    time_->setText(Paint::qs(state_.timeLabel()));
    rendering_ = false;
}

// The state is active only between a show and a hide event; these also arrive when a parent is
// shown or hidden.
void VideoPlaybackControls::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.setActive(true);
}

void VideoPlaybackControls::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    state_.setActive(false);
}

}  // namespace tessary

#include "moc_VideoPlaybackControls.cpp"
