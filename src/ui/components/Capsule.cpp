/*
 * Measures one short text and paints it centred on a fully rounded background. The widget's own
 * font serves both steps, so the size reported to the layout matches what is drawn.
 */
#include "ui/components/Capsule.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr double kPadX = 7;
constexpr double kPadY = 2;

}  // namespace

Capsule::Capsule(const QString& text, QColor color, QColor background, QWidget* parent)
    : QWidget(parent), text_(text), color_(std::move(color)), background_(std::move(background)) {
    setFont(Theme::Typography::captionStrong());
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Capsule::sizeHint() const {
    const QFontMetricsF m(font());
    // Padding counts on both sides and the sum is rounded up: a text 30.2 wide gives 30.2 + 14 =
    // 44.2, so 45.
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_) + 2 * kPadX)),
            static_cast<int>(std::ceil(m.height() + 2 * kPadY))};
}

void Capsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r(rect());
    Paint::roundedRect(p, r, r.height() / 2, background_);
    p.setFont(font());
    p.setPen(color_);
    p.drawText(r, Qt::AlignCenter, text_);
}

}  // namespace tessary

#include "moc_Capsule.cpp"
