/*
 * Draws a symbol followed by a title, both in one colour, inside a margin kept for the focus ring.
 * The size hint and the painting use the same symbol size, spacing and margin, so a change to one
 * must be made in the other or the title is cut off.
 */
#include "ui/components/SymbolTextButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"

namespace tessary {
namespace {

constexpr double kSpacing = 6;
// Room around the symbol and the title for the keyboard's focus ring, which
// is drawn inside the control: without it the ring runs through the letters.
constexpr int kRingRoom = 5;

}  // namespace

SymbolTextButton::SymbolTextButton(std::string symbol, const QString& title, QFont font, QColor color, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), color_(std::move(color)) {
    setText(title);
    setAccessibleName(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A font sized in points reports a pixel size of -1, and the floor of 10 then applies.
double SymbolTextButton::symbolSize() const { return std::max(10, font().pixelSize()); }

QSize SymbolTextButton::sizeHint() const {
    const QFontMetricsF m(font());
    double w = symbolSize();
    if (!text().isEmpty()) w += kSpacing + m.horizontalAdvance(text());
    // One spare pixel is added to the width after rounding up. With a 13 pixel font and a title
    // 80.2 wide, 99.2 becomes 100, then 111 with the spare pixel and the ring's room.
    return {static_cast<int>(std::ceil(w)) + 1 + 2 * kRingRoom,
            static_cast<int>(std::ceil(std::max(m.height(), symbolSize()))) + 2 * kRingRoom};
}

void SymbolTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = color_;
    if (!isEnabled()) c.setAlphaF(0.5f);
    const double s = symbolSize();
    const QRectF inside = QRectF(rect()).adjusted(kRingRoom, kRingRoom, -kRingRoom, -kRingRoom);
    Paint::symbol(p, QRectF(inside.left(), inside.top(), s, inside.height()), symbol_, s, c);
    // Without a title the button is the symbol alone, as sizeHint() also assumes.
    if (text().isEmpty()) return;
    p.setFont(font());
    p.setPen(c);
    p.drawText(QRectF(inside.left() + s + kSpacing, inside.top(), inside.width() - s - kSpacing, inside.height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace tessary

#include "moc_SymbolTextButton.cpp"
