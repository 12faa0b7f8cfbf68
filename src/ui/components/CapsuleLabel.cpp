/*
 * Paints a text centred on a filled capsule whose font, colours and padding come from the caller.
 * The size hint and the painting both use the stored font rather than the widget's own, so a font
 * set on the widget later changes neither.
 */
#include "ui/components/CapsuleLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"

namespace tessary {

CapsuleLabel::CapsuleLabel(QString text, QFont font, QColor textColor, QColor fill, double horizontalPadding,
                           double verticalPadding, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      font_(std::move(font)),
      textColor_(std::move(textColor)),
      fill_(std::move(fill)),
      hPad_(horizontalPadding),
      vPad_(verticalPadding) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

QSize CapsuleLabel::sizeHint() const {
    const QFontMetricsF m(font_);
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_) + 2 * hPad_)),
            static_cast<int>(std::ceil(m.height() + 2 * vPad_))};
}

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // Half the height as radius turns each end into a half circle, whatever padding was chosen.
    Paint::roundedRect(p, r, r.height() / 2, fill_);
    p.setFont(font_);
    p.setPen(textColor_);
    p.drawText(r, Qt::AlignCenter, text_);
}

}  // namespace tessary

#include "moc_CapsuleLabel.cpp"
