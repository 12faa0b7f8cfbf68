/*
 * Shows wrapped text with an optional symbol in front, leaving the line breaking and drawing to
 * TextWrap. Height queries and painting both go through linesFor(), which keeps the last result
 * for one width. A setter that affects the wrap therefore ends in rewrap(), which drops that
 * result, tells the layout and repaints.
 */
#include "ui/components/PathLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/components/Paint.h"

namespace tessary {

namespace {

constexpr double kSymbolGap = 6;

}  // namespace

PathLabel::PathLabel(const QString& path, const QFont& font, QColor color, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(path);
}

void PathLabel::setText(const QString& text, const QString& path) {
    text_ = text;
    path_ = TextWrap::spanOf(text, path);
    // Without a match the span covers the whole text, so the path rules apply to all of it.
    if (!path_) path_ = TextWrap::Span{0, text.size()};
    setToolTip(text);
    setAccessibleName(text);
    rewrap();
}

void PathLabel::setColor(QColor color) {
    color_ = std::move(color);
    // Colour does not affect the wrap, so a repaint is enough and the cached lines stay.
    update();
}

void PathLabel::setSymbol(std::string name, double size, QColor color) {
    symbol_ = std::move(name);
    symbolSize_ = size;
    symbolColor_ = std::move(color);
    rewrap();
}

void PathLabel::setMaxLines(int lines) {
    maxLines_ = std::max(0, lines);
    rewrap();
}

double PathLabel::symbolRoom() const { return symbol_.empty() ? 0.0 : Paint::symbolWidth(symbolSize_) + kSymbolGap; }

QStringList PathLabel::linesFor(int width) const {
    // Width is the only key, so a change to the text, font, symbol or line limit must go through
    // rewrap() first.
    if (width != linesWidth_) {
        // The symbol's room comes off every line, not just the first, and at least 1 is left to
        // wrap in.
        lines_ = TextWrap::fitted(text_, font(), std::max(1.0, width - symbolRoom()), maxLines_, path_);
        linesWidth_ = width;
    }
    return lines_;
}

void PathLabel::rewrap() {
    // No real width is -1, so the next query wraps again.
    linesWidth_ = -1;
    updateGeometry();
    update();
}

QStringList PathLabel::shownLines() const { return linesFor(width()); }

int PathLabel::heightForWidth(int width) const {
    const QStringList lines = linesFor(width);
    const double step = TextWrap::lineStep(lines, font());
    // Empty text still takes one line's height. Three lines with a step of 18.4 give 55.2, rounded
    // up to 56.
    return static_cast<int>(std::ceil(step * std::max<qsizetype>(1, lines.size())));
}

QSize PathLabel::sizeHint() const {
    const int width = static_cast<int>(std::ceil(symbolRoom() + QFontMetricsF(font()).horizontalAdvance(text_))) + 1;
    // At that width the text takes one line.
    return {width, static_cast<int>(std::ceil(TextWrap::lineStep({text_}, font())))};
}

QSize PathLabel::minimumSizeHint() const {
    // Narrow as a few characters: below that the path is cut, not widened.
    const int width = static_cast<int>(std::ceil(symbolRoom() + 4 * QFontMetricsF(font()).averageCharWidth()));
    return {width, static_cast<int>(std::ceil(TextWrap::lineStep({text_}, font())))};
}

QRectF PathLabel::firstLineRect() const {
    const double left = symbolRoom();
    return {left, 0, std::max(0.0, width() - left), TextWrap::lineStep(shownLines(), font())};
}

QRectF PathLabel::symbolRect() const {
    if (symbol_.empty()) return {};
    const QRectF line = firstLineRect();
    const double side = Paint::symbolWidth(symbolSize_);
    return {0, line.center().y() - side / 2, side, side};
}

void PathLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!symbol_.empty()) Paint::symbol(p, symbolRect(), symbol_, symbolSize_, symbolColor_);
    p.setFont(font());
    p.setPen(color_);
    TextWrap::draw(p, QRectF(symbolRoom(), 0, width() - symbolRoom(), height()), shownLines());
}

void PathLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The wrap follows the font and the rules of the language in force.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) rewrap();
}

}  // namespace tessary

#include "moc_PathLabel.cpp"
