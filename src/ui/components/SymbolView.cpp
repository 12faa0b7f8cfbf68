/*
 * Paints one named symbol in a square frame fixed at construction; a new name or colour only
 * repaints, as neither affects the size.
 */
#include "ui/components/SymbolView.h"

#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"

namespace tessary {

SymbolView::SymbolView(std::string name, double size, QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), color_(std::move(color)) {
    // Rounded up so that a fractional size fits: 13.5 gives a frame of 14.
    const int s = static_cast<int>(std::ceil(size));
    setFixedSize(s, s);
}

void SymbolView::setColor(QColor color) {
    color_ = std::move(color);
    update();
}

void SymbolView::setName(std::string name) {
    name_ = std::move(name);
    update();
}

// Replaces only the fixed width; the height keeps its value.
void SymbolView::setFrameWidth(int width) { setFixedWidth(width); }

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::symbol(p, QRectF(rect()), name_, size_, color_);
}

}  // namespace tessary

#include "moc_SymbolView.cpp"
