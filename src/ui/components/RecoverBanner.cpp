/*
 * Lays a clock symbol and a label side by side over a rounded, bordered background that it paints
 * itself; the label holds the text, so text() reads it back from there.
 */
#include "ui/components/RecoverBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

RecoverBanner::RecoverBanner(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 13, 16, 13);
    row->setSpacing(10);
    row->addWidget(new SymbolView("clock.arrow.circlepath", 14, Theme::blue()), 0, Qt::AlignVCenter);
    text_ = Paint::label(text, Theme::Typography::secondary(), Theme::recoverText(), true);
    // The stretch of 1 gives the label whatever width the symbol leaves. The row makes both
    // widgets children of the banner, which then owns them.
    row->addWidget(text_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString RecoverBanner::text() const { return text_->text(); }

void RecoverBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::roundedRect(p, QRectF(rect()), 8, Theme::recoverBg(), Theme::recoverBorder());
}

}  // namespace tessary

#include "moc_RecoverBanner.cpp"
