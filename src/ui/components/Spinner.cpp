/*
 * Runs an endless animation from 0 to 360 degrees while the widget is shown; each step stores the
 * angle and asks for a repaint, which draws a faint full ring and a solid arc over it.
 */
#include "ui/components/Spinner.h"

#include <QPainter>

namespace tessary {

Spinner::Spinner(QColor color, int side, QWidget* parent) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_.setStartValue(0.0);
    turn_.setEndValue(360.0);
    turn_.setDuration(1000);
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        update();
    });
}

// Turning only while visible keeps hidden screens from waking the loop.
void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width() / 9.0;
    // The stroke is centred on this rectangle's edge, so insetting by a full stroke width keeps it
    // inside the frame.
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = color_;
    track.setAlphaF(0.15f);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(color_, w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
    // clockwise: 90 degrees starts at -1440. The arc spans 100 degrees.
    p.drawArc(r, static_cast<int>(-angle_ * 16), 100 * 16);
}

}  // namespace tessary

#include "moc_Spinner.cpp"
