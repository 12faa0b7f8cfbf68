/*
 * Lays out and paints a button's optional symbol and its title as one centred row, over a shape
 * that the subclass paints first. The size hints and the painting both count the symbol's width,
 * the gap and the side padding, so a change to one has to be made in the other. A preferred width
 * replaces the measured one in the hints.
 */
#include "ui/components/LabeledButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/components/Paint.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr double kSpacing = 8;
constexpr double kRadius = 8;

}  // namespace

LabeledButton::LabeledButton(std::optional<std::string> icon, const QString& title, double height, bool fillWidth,
                             Look look, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), height_(height), fillWidth_(fillWidth), look_(look) {
    setText(title);
    setAccessibleName(title);
    setFont(Theme::Typography::bodyStrong());
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(static_cast<int>(std::lround(height)));
    setSizePolicy(fillWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabeledButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void LabeledButton::setPreferredWidth(std::optional<double> width) {
    width_ = width;
    if (width && !fillWidth_) setFixedWidth(static_cast<int>(std::lround(*width)));
    // A stretching button takes the width as a lower bound only, since a fixed width would stop it
    // from filling its container.
    if (width && fillWidth_) setMinimumWidth(static_cast<int>(std::lround(*width)));
    updateGeometry();
}

// With a title 80 wide, a symbol 20 wide and padding 16 this gives 80 + 28 + 32 + 1 = 141.
double LabeledButton::contentWidth() const {
    const QFontMetricsF m(font());
    double w = m.horizontalAdvance(text());
    if (icon_) w += Paint::symbolWidth(look_.iconSize) + kSpacing;
    // A pixel of slack: the wrapping layout of the paint may need a fraction
    // more than the advance measured here, and a title exactly as wide as
    // its room then breaks onto a second line (seen with Japanese titles).
    return w + 2 * look_.padding + 1;
}

QSize LabeledButton::sizeHint() const {
    const double w = width_.value_or(contentWidth());
    // The width rounds up, as rounding down could take away the room the title needs.
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::lround(height_))};
}

QSize LabeledButton::minimumSizeHint() const {
    if (width_) return sizeHint();
    // Narrower than its title the button wraps the title instead.
    return {static_cast<int>(std::ceil(2 * look_.padding + 40)), static_cast<int>(std::lround(height_))};
}

// Presses in the cut-off corners miss, so a subclass should paint its shape with this same radius.
bool LabeledButton::hitButton(const QPoint& pos) const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path.contains(pos);
}

void LabeledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    paintShape(p, r);

    const QRectF inner = r.adjusted(look_.padding, 0, -look_.padding, 0);
    const double iconW = icon_ ? Paint::symbolWidth(look_.iconSize) + kSpacing : 0;
    const QFontMetricsF m(font());
    // At least 1 keeps the wrapping width positive when the button is narrower than its padding
    // and symbol.
    const double textRoom = std::max(1.0, inner.width() - iconW);
    // The height of 10000 leaves the wrapped title practically unbounded, so only the width limits
    // it.
    const QRectF textBox = m.boundingRect(QRectF(0, 0, textRoom, 10000), Qt::TextWordWrap | Qt::AlignCenter, text());
    const double rowW = iconW + std::min(textRoom, textBox.width());
    // Symbol and title are centred together: in an inner width of 200, a 28 wide symbol part and
    // an 80 wide title make a row of 108, starting 46 in.
    const double x = inner.left() + (inner.width() - rowW) / 2;
    QColor color = look_.textColor;
    if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.5f);
    if (icon_) {
        Paint::symbol(p, QRectF(x, r.top(), Paint::symbolWidth(look_.iconSize), r.height()), *icon_, look_.iconSize,
                      color);
    }
    p.setPen(color);
    p.setFont(font());
    p.drawText(QRectF(x + iconW, r.top(), rowW - iconW, r.height()), Qt::TextWordWrap | Qt::AlignCenter, text());
}

}  // namespace tessary

#include "moc_LabeledButton.cpp"
