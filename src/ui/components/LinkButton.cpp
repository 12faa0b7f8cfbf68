/*
 * Draws a text button without a frame. The constructor hands title and font to the base button,
 * and sizeHint() and paintEvent() both measure from there, so the size reported to the layout
 * matches what is painted.
 */
#include "ui/components/LinkButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"

namespace tessary {
namespace {

constexpr double kSymbolGap = 4;
// Room around the text for the keyboard's focus ring, which is drawn inside
// the control: without it the ring runs through the letters.
constexpr int kRingRoom = 5;

}  // namespace

LinkButton::LinkButton(const QString& title, QFont font, QColor color, std::optional<std::string> trailingSymbol,
                       double symbolSize, QWidget* parent)
    : QAbstractButton(parent), color_(std::move(color)), symbol_(std::move(trailingSymbol)), symbolSize_(symbolSize) {
    setText(title);
    setAccessibleName(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the link, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF m(font());
    double w = m.horizontalAdvance(text());
    if (symbol_) w += kSymbolGap + symbolSize_;
    // The extra pixel matches the `tw + 1` text box in paintEvent(), which leaves room for
    // rounding. A title 40.2 wide without a symbol gives 41 + 1 + 10 = 52.
    return {static_cast<int>(std::ceil(w)) + 1 + 2 * kRingRoom,
            static_cast<int>(std::ceil(m.height())) + 2 * kRingRoom};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetricsF m(font());
    const double tw = m.horizontalAdvance(text());
    p.setFont(font());
    p.setPen(color_);
    const QRectF inside = QRectF(rect()).adjusted(kRingRoom, kRingRoom, -kRingRoom, -kRingRoom);
    p.drawText(QRectF(inside.left(), inside.top(), tw + 1, inside.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (symbol_) {
        Paint::symbol(p, QRectF(inside.left() + tw + kSymbolGap, inside.top(), symbolSize_, inside.height()), *symbol_,
                      symbolSize_, color_);
    }
}

}  // namespace tessary

#include "moc_LinkButton.cpp"
