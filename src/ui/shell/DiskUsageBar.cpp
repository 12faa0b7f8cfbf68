#include "ui/shell/DiskUsageBar.h"

#include <QPainter>
#include <algorithm>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {

DiskUsageBar::DiskUsageBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(7);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DiskUsageBar::setFraction(double fraction) {
    fraction_ = fraction;
    update();
}

double DiskUsageBar::fillWidth() const {
    // A fraction above 1 cannot come from the figures, but the fill never
    // leaves the track either way.
    return std::min<double>(width(), std::max(kMinimumFill, width() * fraction_));
}

void DiskUsageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF track(rect());
    const double radius = track.height() / 2;
    Paint::roundedRect(p, track, radius, Theme::diskTrack());
    const QRectF fill(0, 0, fillWidth(), track.height());
    Paint::roundedRect(p, fill, radius, Theme::blueGradient().over(fill));
}

}  // namespace tessary

#include "moc_DiskUsageBar.cpp"
