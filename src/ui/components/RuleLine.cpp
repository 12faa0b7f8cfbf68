/*
 * Fixes one dimension at 1 by orientation, lets the other expand, and fills what the indent
 * leaves.
 */
#include "ui/components/RuleLine.h"

#include <QPainter>

namespace tessary {

RuleLine::RuleLine(QColor color, int indent, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), indent_(indent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void RuleLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect().adjusted(indent_, 0, 0, 0), color_);
}

}  // namespace tessary

#include "moc_RuleLine.cpp"
