#include "ui/components/PrimaryButton.h"

#include <QPainter>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {

QColor PrimaryButton::fill(Tint tint) { return tint == Tint::red ? Theme::red() : Theme::blue(); }

PrimaryButton::PrimaryButton(std::optional<std::string> icon, const QString& title, double height, bool fillWidth,
                             Tint tint, QWidget* parent)
    : LabeledButton(std::move(icon), title, height, fillWidth, Look{15, 20, Theme::white()}, parent), tint_(tint) {}

void PrimaryButton::setTint(Tint tint) {
    tint_ = tint;
    update();
}

void PrimaryButton::paintShape(QPainter& p, const QRectF& rect) {
    // The shadow (3 blur, 1 down) sits inside the widget's own rectangle, so
    // the shape is drawn one point shorter.
    const QRectF shape = rect.adjusted(0, 0, 0, -1);
    Paint::shadow(p, shape, 8, Theme::black(0.10), 3, 1);
    QColor c = fill(tint_);
    if (!isEnabled()) c.setAlphaF(0.45f);
    Paint::roundedRect(p, shape, 8, c);
}

}  // namespace tessary

#include "moc_PrimaryButton.cpp"
