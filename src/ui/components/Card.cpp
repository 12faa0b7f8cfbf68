/*
 * Keeps a radius, a fill and an outline colour and paints them as one rounded rectangle across the
 * whole widget.
 */
#include "ui/components/Card.h"

#include <QPainter>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {

Card::Card(QWidget* parent) : Card(8, Theme::white(), Theme::border(), parent) {}

Card::Card(double radius, QColor fill, QColor border, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill)), border_(std::move(border)) {}

void Card::setLook(double radius, QColor fill, QColor border) {
    radius_ = radius;
    fill_ = std::move(fill);
    border_ = std::move(border);
    // Only the painting depends on these values, so a repaint is enough and no new layout is asked
    // for.
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::roundedRect(p, QRectF(rect()), radius_, fill_, border_);
}

}  // namespace tessary

#include "moc_Card.cpp"
