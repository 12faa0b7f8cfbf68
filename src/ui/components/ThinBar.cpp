/*
 * Paints a rounded track and over it a bar whose width is the value's share of the whole; each
 * value passes through clamped() before it is stored, so painting can rely on 0 to 1.
 */
#include "ui/components/ThinBar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/theme/Theme.h"

namespace tessary {
namespace {

constexpr int kBarHeight = 6;

// NaN needs its own case, since std::clamp would hand it back unchanged.
double clamped(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

}  // namespace

ThinBar::ThinBar(double value, QColor color, QWidget* parent)
    : QWidget(parent), value_(clamped(value)), color_(std::move(color)) {
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("progressBar"));
}

void ThinBar::setValue(double value) {
    value = clamped(value);
    // Compared after clamping, so going from 1.0 to 1.5 causes no repaint.
    if (value == value_) return;
    value_ = value;
    update();
}

void ThinBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF all(rect());
    const double radius = all.height() / 2;
    p.setBrush(Theme::track());
    p.drawRoundedRect(all, radius, radius);
    const double w = all.width() * value_;
    if (w <= 0) return;
    p.setBrush(color_);
    p.drawRoundedRect(QRectF(0, 0, w, all.height()), radius, radius);
}

}  // namespace tessary
