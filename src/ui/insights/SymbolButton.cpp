/*
 * Draws a single symbol, over a rounded tile if a tile colour was given, in a frame whose size the
 * constructor fixes; a new symbol therefore needs just a repaint, no new layout.
 */
#include "ui/insights/SymbolButton.h"

#include <QPainter>

#include "ui/components/Paint.h"

namespace tessary {

SymbolButton::SymbolButton(std::string symbol, double size, QColor color, QSize frame, std::optional<QColor> tile,
                           double tileRadius, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(std::move(symbol)),
      size_(size),
      color_(std::move(color)),
      tile_(std::move(tile)),
      tileRadius_(tileRadius) {
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SymbolButton::setSymbol(std::string symbol, QColor color) {
    symbol_ = std::move(symbol);
    color_ = std::move(color);
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Set before both drawing calls, so a disabled button fades its tile together with its symbol.
    if (!isEnabled()) p.setOpacity(0.45);
    if (tile_) Paint::roundedRect(p, QRectF(rect()), tileRadius_, *tile_);
    Paint::symbol(p, QRectF(rect()), symbol_, size_, color_);
}

}  // namespace tessary

#include "moc_SymbolButton.cpp"
