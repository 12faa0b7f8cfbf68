/*
 * Paints a two-state switch by hand on top of a checkable button, which handles clicks, keys and
 * the checked state. Painting reads only the checked, enabled and focus state, so the knob jumps
 * between its two ends without animation.
 */
#include "ui/settings/SwitchToggle.h"

#include <QPainter>

#include "ui/theme/Theme.h"

namespace tessary {
namespace {

constexpr int kWidth = 38;
constexpr int kHeight = 22;
constexpr int kKnobInset = 2;

}  // namespace

SwitchToggle::SwitchToggle(const QString& title, bool on, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    // Needs the checkable flag set first, as a plain button ignores this call. It runs before a
    // caller can connect, so the starting value is not announced through `toggled`.
    setChecked(on);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const { return {kWidth, kHeight}; }

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, kWidth - 1, kHeight - 1);
    QColor fill = isChecked() ? Theme::blue() : Theme::track();
    if (!isEnabled()) fill.setAlphaF(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 22 - 2 * 2 = 18 wide, so its left edge is at 38 - 2 - 18 = 18 when on and at 2
    // when off.
    const double knob = kHeight - 2 * kKnobInset;
    const double x = isChecked() ? kWidth - kKnobInset - knob : kKnobInset;
    // The shadow goes down first and 0.8 lower, so the white knob leaves only a thin edge of it
    // showing.
    p.setBrush(Theme::black(0.08));
    p.drawEllipse(QRectF(x, kKnobInset + 0.8, knob, knob));
    p.setBrush(Theme::white());
    p.drawEllipse(QRectF(x, kKnobInset, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::blueSoft(), 1.5));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    }
}

}  // namespace tessary

#include "moc_SwitchToggle.cpp"
