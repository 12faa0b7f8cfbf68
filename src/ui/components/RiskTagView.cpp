/*
 * Paints one risk tag as a filled capsule with its label centred in it; the tag is fixed at
 * construction, and text, colours and size are derived from it on each call.
 */
#include "ui/components/RiskTagView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

RiskTagView::RiskTagView(RiskTag tag, QWidget* parent) : QWidget(parent), tag_(tag) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString RiskTagView::text() const { return Paint::qs(label(tag_)); }

QSize RiskTagView::sizeHint() const {
    // Adds 10 on each side of the text and 3 above and below, rounded up so that no fraction is
    // lost: a text 41.3 wide gives 62.
    const QFontMetricsF m(Theme::Typography::captionStrong());
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text()) + 20)), static_cast<int>(std::ceil(m.height() + 6))};
}

void RiskTagView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r(rect());
    Paint::roundedRect(p, r, r.height() / 2, Theme::color(background(tag_)));
    p.setFont(Theme::Typography::captionStrong());
    p.setPen(Theme::textColor(color(tag_)));
    p.drawText(r, Qt::AlignCenter, text());
}

}  // namespace tessary

#include "moc_RiskTagView.cpp"
