/*
 * Turns a 100-degree arc over a faint full ring, one round in 900 ms. The animation runs between
 * the show and hide events, so a hidden ring asks for no repaints.
 */
#include "ui/insights/BusyIndicator.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tessary {

BusyIndicator::BusyIndicator(QColor color, int side, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), spin_(new QVariantAnimation(this)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(900);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    spin_->start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spin_->stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keeps the 2-point stroke, half of which falls outside the ellipse, within the widget.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = color_;
    track.setAlphaF(0.25f);
    p.setPen(QPen(track, 2));
    p.drawEllipse(r);
    p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts sixteenths of a degree, counterclockwise from 3 o'clock: at 90 degrees the
    // arc starts at 1440 - 1440 = 0 and runs clockwise.
    const int start = static_cast<int>(spin_->currentValue().toDouble() * 16);
    p.drawArc(r, 90 * 16 - start, -100 * 16);
}

}  // namespace tessary
