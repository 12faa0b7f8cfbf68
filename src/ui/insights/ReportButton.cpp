/*
 * Sizes and paints a button from one Look value plus its title, symbols and busy flag. rowWidth()
 * measures the row; sizeHint() and paintEvent() both build on it, so the gaps they count and draw
 * must stay equal. The setters store the new values and ask for a repaint, and those that can
 * alter the width also tell the layout.
 */
#include "ui/insights/ReportButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"

namespace tessary {

ReportButton::ReportButton(const QString& title, std::optional<std::string> leading,
                           std::optional<std::string> trailing, Look look, QWidget* parent)
    : QAbstractButton(parent), leading_(std::move(leading)), trailing_(std::move(trailing)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setText(title);
    setAccessibleName(title);
    setLook(std::move(look));
}

void ReportButton::setLook(Look look) {
    look_ = std::move(look);
    setFont(look_.font);
    setFixedHeight(static_cast<int>(std::lround(look_.height)));
    setSizePolicy(look_.fillWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void ReportButton::setContent(const QString& title, std::optional<std::string> leading,
                              std::optional<std::string> trailing) {
    setText(title);
    // This replaces a custom accessible name set earlier, so a caller that wants its own must set
    // it after this call.
    setAccessibleName(title);
    leading_ = std::move(leading);
    trailing_ = std::move(trailing);
    updateGeometry();
    update();
}

void ReportButton::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    update();
}

// Adds a gap just before a part that joins something already counted. A 60 wide title with a
// leading symbol gives 60 + 14 + 7 = 81 at the default look, a lone symbol 14.
double ReportButton::rowWidth() const {
    const QFontMetricsF m(font());
    double w = text().isEmpty() ? 0 : m.horizontalAdvance(text());
    for (const auto* s : {&leading_, &trailing_}) {
        if (*s) w += look_.iconSize + (w > 0 ? look_.spacing : 0);
    }
    return w;
}

QSize ReportButton::sizeHint() const {
    const double w = std::max(look_.minWidth, rowWidth() + 2 * look_.padding);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::lround(look_.height))};
}

QSize ReportButton::minimumSizeHint() const { return sizeHint(); }

void ReportButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(look_.opacity);
    const QRectF r(rect());
    Paint::roundedRect(p, r, look_.radius, look_.fill, look_.border);
    if (busy_) {
        const double d = 14;
        const QRectF ring(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
        p.setPen(QPen(look_.text, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree: start at twelve o'clock and sweep 270
        // degrees clockwise, the negative direction.
        p.drawArc(ring, 90 * 16, -270 * 16);
        return;
    }
    const QFontMetricsF m(font());
    const double textW = text().isEmpty() ? 0 : std::min(m.horizontalAdvance(text()), r.width() - 2 * look_.padding);
    // Centres the row, but caps its width at the space inside the padding, so a row that is too
    // wide starts at the left padding.
    double x = r.left() + (r.width() - std::min(rowWidth(), r.width() - 2 * look_.padding)) / 2;
    const auto drawSymbol = [&](const std::string& name) {
        Paint::symbol(p, QRectF(x, r.top(), look_.iconSize, r.height()), name, look_.iconSize, look_.text);
        x += look_.iconSize + look_.spacing;
    };
    if (leading_) drawSymbol(*leading_);
    if (!text().isEmpty()) {
        p.setFont(font());
        p.setPen(look_.text);
        // The extra unit keeps rounding from eliding a title that fits exactly.
        p.drawText(QRectF(x, r.top(), textW + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m.elidedText(text(), Qt::ElideRight, textW + 1));
        x += textW + look_.spacing;
    }
    if (trailing_) drawSymbol(*trailing_);
}

}  // namespace tessary

#include "moc_ReportButton.cpp"
