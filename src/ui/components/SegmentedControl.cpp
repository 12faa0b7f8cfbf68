#include "ui/components/SegmentedControl.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr double kInset = 2;
constexpr double kHeight = 30;
constexpr double kPadding = 14;

}  // namespace

SegmentedControl::SegmentedControl(std::vector<QString> titles, QWidget* parent)
    : QWidget(parent), titles_(std::move(titles)) {
    setFont(Theme::Typography::secondaryStrong());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    Keyboard::setDrawsOwnFocus(this);
}

void SegmentedControl::setCurrent(int index) {
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    update();
}

void SegmentedControl::setTitles(std::vector<QString> titles) {
    titles_ = std::move(titles);
    if (current_ >= count()) current_ = 0;
    updateGeometry();
    update();
}

void SegmentedControl::choose(int index) {
    if (index < 0 || index >= count()) return;
    const bool changed = index != current_;
    setCurrent(index);
    if (changed) emit chosen(index);
}

QSize SegmentedControl::sizeHint() const {
    const QFontMetricsF m(font());
    double widest = 0;
    for (const auto& t : titles_) widest = std::max(widest, m.horizontalAdvance(t));
    // Equal segments, each wide enough for the longest title.
    const double w = count() * (widest + 2 * kPadding) + 2 * kInset;
    return {int(std::ceil(w)), int(kHeight)};
}

QSize SegmentedControl::minimumSizeHint() const { return sizeHint(); }

QRectF SegmentedControl::segment(int index) const {
    const QRectF track = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const double w = track.width() / std::max(1, count());
    return {track.left() + index * w, track.top(), w, track.height()};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Faded like a disabled button's title, so that a switch that takes no
    // clicks does not look as if it did.
    if (!isEnabled()) p.setOpacity(0.5);
    Paint::roundedRect(p, QRectF(rect()), 8, Theme::pillBg());
    for (int i = 0; i < count(); ++i) {
        const QRectF r = segment(i);
        if (i == current_) {
            Paint::shadow(p, r, 6, Theme::black(0.10), 3, 1);
            Paint::roundedRect(p, r, 6, Qt::white, Theme::border());
        }
        p.setPen(i == current_ ? Theme::ink() : Theme::navText());
        p.drawText(r, Qt::AlignCenter, titles_[std::size_t(i)]);
    }
    if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(Theme::focusRing(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason)
        keyboardFocus_ = reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason;
    QWidget::focusInEvent(event);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    keyboardFocus_ = false;
    for (int i = 0; i < count(); ++i) {
        if (segment(i).contains(event->position())) {
            choose(i);
            return;
        }
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (event->key() == (rtl ? Qt::Key_Right : Qt::Key_Left)) {
        choose(current_ - 1);
    } else if (event->key() == (rtl ? Qt::Key_Left : Qt::Key_Right)) {
        choose(current_ + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

}  // namespace tessary
