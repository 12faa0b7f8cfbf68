/*
 * Keeps a list of titles and the index of the chosen one, and paints them as segments on a track.
 * Clicks and arrow keys go through choose(), which checks the index, hands it to setCurrent() and
 * emits the signal only on a change. Painting and hit testing both take their rectangles from
 * segment(), so what is drawn and what is clicked agree. Nothing about the geometry is cached: it
 * is measured again from the titles and the font each time.
 */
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
    // An index out of range is ignored rather than clamped, and with no titles every index is out
    // of range.
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    update();
}

void SegmentedControl::setTitles(std::vector<QString> titles) {
    titles_ = std::move(titles);
    // count() already sees the new titles here: index 3 with two titles left falls back to 0. With
    // an empty list the index is also 0, though no segment exists.
    if (current_ >= count()) current_ = 0;
    updateGeometry();
    update();
}

void SegmentedControl::choose(int index) {
    if (index < 0 || index >= count()) return;
    // Compared before setCurrent() overwrites current_; afterwards the two would be equal and the
    // signal would never be sent.
    const bool changed = index != current_;
    setCurrent(index);
    if (changed) emit chosen(index);
}

std::vector<double> SegmentedControl::naturalWidths() const {
    const QFontMetricsF m(font());
    std::vector<double> widths;
    for (const auto& t : titles_) widths.push_back(m.horizontalAdvance(t) + 2 * kPadding);
    return widths;
}

QSize SegmentedControl::sizeHint() const {
    const auto widths = naturalWidths();
    const double widest = widths.empty() ? 0 : std::ranges::max(widths);
    // Equal segments, each wide enough for the longest title.
    const double w = count() * widest + 2 * kInset;
    return {int(std::ceil(w)), int(kHeight)};
}

// Narrower than that, each segment keeps room for its own title: long
// titles (a language's, a count's) never push the page wider.
QSize SegmentedControl::minimumSizeHint() const {
    // Titles with natural widths 60, 100 and 40 need 204 here, against 304 in sizeHint(), where
    // each segment is as wide as the widest.
    double w = 2 * kInset;
    for (const double natural : naturalWidths()) w += natural;
    return {int(std::ceil(w)), int(kHeight)};
}

// Segments are equal while the widest title fits an equal share, else proportional to their
// natural widths. With widths 60, 100 and 40 on a track of 240, the equal share of 80 is too small
// for 100, so the segments become 72, 120 and 48 wide, and the second starts 72 from the track's
// left. The index must be a valid one.
QRectF SegmentedControl::segment(int index) const {
    const QRectF track = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const auto widths = naturalWidths();
    // The lower bound of 1 avoids a division by zero when there are no titles.
    const double equal = track.width() / std::max(1, count());
    if (widths.empty() || equal >= std::ranges::max(widths))
        return {track.left() + index * equal, track.top(), equal, track.height()};
    // Shared out in proportion to the titles.
    double total = 0;
    for (const double natural : widths) total += natural;
    double left = track.left();
    for (int i = 0; i < index; ++i) left += widths[std::size_t(i)] * track.width() / total;
    return {left, track.top(), widths[std::size_t(index)] * track.width() / total, track.height()};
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
        // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the ring inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Returning to the window keeps the earlier answer, since that reason does not tell how the
    // control first got its focus.
    if (reason != Qt::ActiveWindowFocusReason)
        keyboardFocus_ = reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason;
    QWidget::focusInEvent(event);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    // With the TabFocus policy a click brings no focus event that would clear this, so it is
    // cleared here.
    keyboardFocus_ = false;
    for (int i = 0; i < count(); ++i) {
        // The inset around the track belongs to no segment, and a click there chooses nothing.
        if (segment(i).contains(event->position())) {
            choose(i);
            return;
        }
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (event->key() == (rtl ? Qt::Key_Right : Qt::Key_Left)) {
        // Before the first segment this passes -1, which choose() refuses, so the selection stops
        // at the ends instead of wrapping round.
        choose(current_ - 1);
    } else if (event->key() == (rtl ? Qt::Key_Left : Qt::Key_Right)) {
        choose(current_ + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

}  // namespace tessary

#include "moc_SegmentedControl.cpp"
