/*
 * Paints a button's shape in one caller-given colour and leaves icon, title and height to
 * LabeledButton.
 */
#include "ui/components/TintedButton.h"

#include <QPainter>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {

TintedButton::TintedButton(std::optional<std::string> icon, const QString& title, QColor fill, double height,
                           QWidget* parent)
    : LabeledButton(std::move(icon), title, height, false, Look{13, 14, Theme::white()}, parent),
      fill_(std::move(fill)) {}

void TintedButton::paintShape(QPainter& p, const QRectF& rect) {
    QColor c = fill_;
    // Fades a copy; fill_ keeps its full colour for when the button is enabled again.
    if (!isEnabled()) c.setAlphaF(0.45f);
    Paint::roundedRect(p, rect, 6, c);
}

}  // namespace tessary

#include "moc_TintedButton.cpp"
