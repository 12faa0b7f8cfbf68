/*
 * Measures and paints a button whose visible shape is smaller than its widget, as the strip at the
 * bottom belongs to the shadow. Painting and hit testing both take the visible rectangle from
 * shape(). sizeHint() and paintEvent() step through the same widths from left to right, so a
 * change of padding, symbol size or spacing has to be made in both.
 */
#include "ui/disk/HeroCtaButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr double kButtonRadius = 11;
constexpr double kSpacing = 7;
// The shadow (8 blur, 5 down) needs room below the shape inside the widget.
constexpr double kButtonShadowRoom = 10;

}  // namespace

HeroCtaButton::HeroCtaButton(std::string icon, const QString& title, QColor color, bool filled, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), color_(std::move(color)), filled_(filled) {
    setText(title);
    setAccessibleName(title);
    setFont(Theme::Typography::system(13, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// For a title 80 wide the sum is 16 + 80 + 7 + 11 + 16 = 130, and a leading icon adds 13 + 7 to
// make 150. The height is 64, of which 54 is the visible shape.
QSize HeroCtaButton::sizeHint() const {
    const QFontMetricsF m(font());
    double w = 16 + m.horizontalAdvance(text()) + kSpacing + 11 + 16;
    if (!icon_.empty()) w += 13 + kSpacing;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(32 + 22 + kButtonShadowRoom)};
}

QRectF HeroCtaButton::shape() const { return QRectF(rect()).adjusted(0, 0, 0, -kButtonShadowRoom); }

// Clicks on the shadow strip or outside the rounded corners do not count, though both lie inside
// the widget.
bool HeroCtaButton::hitButton(const QPoint& pos) const {
    QPainterPath path;
    path.addRoundedRect(shape(), kButtonRadius, kButtonRadius);
    return path.contains(pos);
}

void HeroCtaButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An action that cannot run shows faded.
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF r = shape();
    if (filled_) {
        Paint::shadow(p, r, kButtonRadius, Theme::black(0.18), 8, 5);
        Paint::roundedRect(p, r, kButtonRadius, Theme::white());
    } else {
        Paint::roundedRect(p, r, kButtonRadius, Theme::black(0.08), Theme::white(0.45));
    }
    const QFontMetricsF m(font());
    double x = r.left() + 16;
    if (!icon_.empty()) {
        Paint::symbol(p, QRectF(x, r.top(), 13, r.height()), icon_, 13, color_);
        x += 13 + kSpacing;
    }
    const double tw = m.horizontalAdvance(text());
    p.setFont(font());
    p.setPen(color_);
    // The extra unit of width is slack for rounding; the arrow's position uses the measured width
    // alone.
    p.drawText(QRectF(x, r.top(), tw + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += tw + kSpacing;
    Paint::symbol(p, QRectF(x, r.top(), 11, r.height()), "arrow.right", 11, color_);
}

}  // namespace tessary

#include "moc_HeroCtaButton.cpp"
