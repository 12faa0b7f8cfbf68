#include "ui/components/ElidedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"

namespace tessary {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, QColor color, int maxLines, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), maxLines_(std::max(1, maxLines)) {
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    text_ = text;
    setToolTip(text);
    setAccessibleName(text);
    // Sized by the interface font alone, a line with Japanese lost its
    // lowest pixels, and an underscore in a file's name read as a space.
    setFixedHeight(static_cast<int>(std::ceil(Paint::lineHeight(text, font()) * maxLines_)));
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    const QFontMetricsF m(font());
    // Several lines: the text wraps freely and only what exceeds the last
    // line's room is cut, in the middle of the whole text.
    const double room =
        std::max(1.0, static_cast<double>(width())) * maxLines_ - (maxLines_ - 1) * m.averageCharWidth();
    if (maxLines_ == 1 || m.horizontalAdvance(text_) <= room) {
        return maxLines_ == 1 ? m.elidedText(text_, Qt::ElideMiddle, std::max(1, width())) : text_;
    }
    return m.elidedText(text_, Qt::ElideMiddle, room);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF m(font());
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_))) + 1, height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {20, height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    const int flags =
        maxLines_ == 1 ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere);
    p.drawText(rect(), flags, shownText());
}

}  // namespace tessary

#include "moc_ElidedLabel.cpp"
