#include "ui/components/ElidedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/Paint.h"
#include "ui/components/TextWrap.h"

namespace tessary {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, QColor color, int maxLines, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), maxLines_(std::max(1, maxLines)) {
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    text_ = text;
    linesWidth_ = -1;
    setToolTip(text);
    setAccessibleName(text);
    // Sized by the interface font alone, a line with Japanese lost its
    // lowest pixels, and an underscore in a file's name read as a space.
    setFixedHeight(static_cast<int>(std::ceil(Paint::lineHeight(text, font()) * maxLines_)));
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const { return shownLines().join(QString()); }

QStringList ElidedLabel::shownLines() const {
    if (maxLines_ == 1) {
        const QString line = QFontMetricsF(font()).elidedText(text_, Qt::ElideMiddle, std::max(1, width()));
        return line.isEmpty() ? QStringList() : QStringList{line};
    }
    // Several lines: the text wraps by its language's rules and only what
    // exceeds the last line is cut, in the middle of the whole text.
    if (linesWidth_ != width()) {
        lines_ = TextWrap::fitted(text_, font(), std::max(1, width()), maxLines_);
        linesWidth_ = width();
    }
    return lines_;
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
    if (maxLines_ == 1) {
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
        return;
    }
    TextWrap::draw(p, rect(), shownLines());
}

}  // namespace tessary

#include "moc_ElidedLabel.cpp"
