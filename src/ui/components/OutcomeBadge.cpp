/*
 * Paints a symbol over a faint disc in a widget fixed at 40 by 40, a square, so that the ellipse
 * filling it is a circle.
 */
#include "ui/components/OutcomeBadge.h"

#include <QPainter>

#include "ui/components/Paint.h"

namespace tessary {

OutcomeBadge::OutcomeBadge(std::string symbol, QColor color, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(std::move(color)) {
    setFixedSize(40, 40);
}

void OutcomeBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    // Only this copy is faint; the symbol keeps full `color_`.
    fill.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()));
    Paint::symbol(p, QRectF(rect()), symbol_, 18, color_);
}

}  // namespace tessary

#include "moc_OutcomeBadge.cpp"
