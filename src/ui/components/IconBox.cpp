/*
 * Draws a square tile: a rounded background with one symbol over it, both painted from the fields
 * on each paint event.
 */
#include "ui/components/IconBox.h"

#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"

namespace tessary {

IconBox::IconBox(std::string icon, QColor color, QColor background, double side, double iconSize, double radius,
                 QWidget* parent)
    : QWidget(parent),
      icon_(std::move(icon)),
      color_(std::move(color)),
      background_(std::move(background)),
      side_(side),
      iconSize_(iconSize),
      radius_(radius) {
    // The widget takes whole pixels while painting keeps the unrounded side: 45.6 gives a 46 pixel
    // widget with a 45.6 tile.
    const int s = static_cast<int>(std::lround(side));
    setFixedSize(s, s);
}

// The sizes stay as constructed, so a repaint is enough.
void IconBox::setLook(std::string icon, QColor color, QColor background) {
    icon_ = std::move(icon);
    color_ = std::move(color);
    background_ = std::move(background);
    update();
}

void IconBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r(0, 0, side_, side_);
    Paint::roundedRect(p, r, radius_, background_);
    Paint::symbol(p, r, icon_, iconSize_, color_);
}

}  // namespace tessary

#include "moc_IconBox.cpp"
