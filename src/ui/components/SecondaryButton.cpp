/*
 * Gives LabeledButton a fixed look and paints a white, bordered rounded box as its shape.
 */
#include "ui/components/SecondaryButton.h"

#include <QPainter>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {

SecondaryButton::SecondaryButton(std::optional<std::string> icon, const QString& title, double height,
                                 std::optional<double> width, bool fillWidth, QWidget* parent)
    : LabeledButton(std::move(icon), title, height, fillWidth, Look{14, 18, Theme::navText()}, parent) {
    // Width is not a parameter of the base constructor, so it is passed on separately, unset when
    // the caller gave none.
    setPreferredWidth(width);
}

void SecondaryButton::paintShape(QPainter& p, const QRectF& rect) {
    Paint::roundedRect(p, rect, 8, Theme::white(), Theme::skipBorder());
}

}  // namespace tessary

#include "moc_SecondaryButton.cpp"
