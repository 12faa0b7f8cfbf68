/*
 * Gives custom-painted widgets their shared drawing, text measuring and teardown steps. The
 * painting functions work on the caller's painter; those that change its state save and restore
 * it, so calls can follow one another in one paint event. A shadow is rendered into an image of
 * its own, blurred there and then drawn, which means it has to be called before the shape that
 * lies over it. Labels pass through style(), and discardContent() empties a host by handing its
 * child widgets to discard().
 */
#include "ui/components/Paint.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/theme/Symbols.h"
#include "ui/theme/Typography.h"

namespace tessary::Paint {

void roundedRect(QPainter& p, const QRectF& rect, double radius, const QBrush& fill, std::optional<QColor> border) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, fill);
    if (border) {
        QPen pen(*border, 1.0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide straddles its path, so a path half a unit inside keeps the whole outline
        // within `rect`. The radius shrinks by the same half to keep the curves parallel: 8
        // becomes 7.5, and 0 stays 0.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(inner, std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
    }
    p.restore();
}

namespace {

// One pass of a running-sum box blur along rows (or columns) of the alpha
// channel; three passes come close to a Gaussian.
void boxBlur(std::vector<float>& a, int w, int h, int r, bool rows) {
    const int lines = rows ? h : w;
    const int length = rows ? w : h;
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> float& { return a[static_cast<std::size_t>(rows ? l * w + i : i * w + l)]; };
        // The results overwrite the line in place while the window still needs the old values, so
        // it reads from this copy.
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0.0f;
        for (int i = 0; i < length; ++i) {
            at(i) = sum / static_cast<float>(2 * r + 1);
            const int out = i - r;
            const int in = i + r + 1;
            if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
            if (in < length) sum += line[static_cast<std::size_t>(in)];
        }
    }
}

}  // namespace

QMargins shadowMargins(double blur, double dy) {
    const int b = static_cast<int>(std::ceil(blur));
    const int d = static_cast<int>(std::ceil(dy));
    // Moving the shadow down takes room from the top and adds it below: blur 3 and dy 1 give left
    // 3, top 2, right 3, bottom 4.
    return {b, std::max(0, b - d), b, b + d};
}

void shadow(QPainter& p, const QRectF& rect, double radius, const QColor& color, double blur, double dy) {
    if (color.alphaF() <= 0 || rect.isEmpty()) return;
    const int margin = static_cast<int>(std::ceil(blur));
    const int w = static_cast<int>(std::ceil(rect.width())) + 2 * margin;
    const int h = static_cast<int>(std::ceil(rect.height())) + 2 * margin;
    QImage shape(w, h, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter s(&shape);
        s.setRenderHint(QPainter::Antialiasing);
        s.setPen(Qt::NoPen);
        s.setBrush(Qt::black);
        s.drawRoundedRect(QRectF(margin, margin, rect.width(), rect.height()), radius, radius);
    }
    std::vector<float> alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y * w + x)] = static_cast<float>(qAlpha(row[x]));
    }
    // Three box passes of a third of the blur each spread the edge over
    // about `blur` pixels.
    const int r = std::max(1, margin / 3);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, w, h, r, true);
        boxBlur(alpha, w, h, r, false);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const double opacity = color.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a =
                std::clamp(static_cast<int>(std::lround(alpha[static_cast<std::size_t>(y * w + x)] * opacity)), 0, 255);
            // The image format stores premultiplied colour, so the plain colour is converted
            // together with its blurred alpha.
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    p.drawImage(QPointF(rect.left() - margin, rect.top() - margin + dy), out);
}

void symbol(QPainter& p, const QRectF& rect, const std::string& name, double size, const QColor& color) {
    const auto text = Symbols::glyph(name);
    if (!text || !Symbols::fontLoaded()) return;
    p.save();
    p.setFont(Symbols::font(size));
    p.setPen(color);
    p.drawText(rect, Qt::AlignCenter, *text);
    p.restore();
}

double symbolWidth(double size) { return size; }

double lineHeight(const QString& text, const QFont& font) {
    const QFontMetricsF m(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // The font's own spacing is the lower bound, so text in smaller fallback glyphs does not
    // shrink the line.
    return std::max(m.lineSpacing(), line.isValid() ? line.height() : 0.0);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(wrap);
    style(l, font, color);
    return l;
}

QVBoxLayout* sectionList(const QString& title, const QColor& color) {
    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    auto* heading = label(title, Theme::Typography::sectionTitle(), color);
    heading->setContentsMargins(0, 0, 0, 8);
    list->addWidget(heading);
    return list;
}

void style(QLabel* label, const QFont& font, const QColor& color) {
    label->setFont(font);
    // A label inside a button inherits the button's background role and so
    // draws in the button-text colour: every role a label may draw with
    // carries the label's own colour.
    QPalette pal = label->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, color);
    label->setPalette(pal);
}

QString elidedFileName(const QString& name, const QFont& font, double width) {
    const QFontMetricsF m(font);
    if (m.horizontalAdvance(name) <= width) return name;
    // An extension is a short tail after the last dot of a name with a stem.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension, so ".profile" is all stem. The limit of 6 counts the dot:
    // ".jpeg" is kept whole, while a tail such as ".backup" is treated as part of the stem.
    const bool hasExtension = dot > 0 && name.size() - dot <= 6;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString ellipsis(QChar(0x2026));
    // When not even the ellipsis and extension fit, the extension loses its protection and the
    // whole name is cut in the middle.
    if (m.horizontalAdvance(ellipsis + extension) > width) return m.elidedText(name, Qt::ElideMiddle, width);
    // Cuts never fall inside a surrogate pair.
    const auto headEnd = [&](qsizetype n) { return n > 0 && stem.at(n).isLowSurrogate() ? n - 1 : n; };
    // Both helpers move away from the kept text, the head back and the tail forward, so a split
    // pair is dropped whole.
    const auto tailStart = [&](qsizetype n) { return n < stem.size() && stem.at(n).isLowSurrogate() ? n + 1 : n; };
    // Lengthens the tail one unit at a time and keeps the last version that fits. The starting
    // version is not measured here: for an empty head the check above covers it, and for a real
    // head a result without any tail fails the test below.
    const auto withEnd = [&](const QString& head) {
        QString best = head + ellipsis + extension;
        for (qsizetype kept = 1; kept < stem.size() - head.size(); ++kept) {
            const QString tried = head + ellipsis + stem.mid(tailStart(stem.size() - kept)) + extension;
            if (m.horizontalAdvance(tried) > width) break;
            best = tried;
        }
        return best;
    };
    // A short start helps to recognise the name, but only while the end
    // keeps clearly more characters than it.
    constexpr qsizetype kStart = 4;
    // The head takes at most a third of the stem: 4 units from a stem of 12 or more, 3 from one of
    // 9, none below 3.
    const QString head = stem.left(headEnd(std::min(kStart, stem.size() / 3)));
    if (!head.isEmpty()) {
        const QString shown = withEnd(head);
        // What remains after taking off head, ellipsis (the 1) and extension is the tail. A head
        // of 4 therefore needs a tail of at least 8; otherwise the name is shown without a head.
        if (shown.size() - head.size() - 1 - extension.size() >= 2 * head.size()) return shown;
    }
    return withEnd(QString());
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

void background(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

void discard(QWidget* widget) {
    if (widget == nullptr) return;
    // Hiding would pass the focus on along the chain to whatever control
    // comes next; a control the user never chose must not receive the next
    // key press.
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == widget || widget->isAncestorOf(focus))) {
        focus->clearFocus();
    }
    widget->hide();
    // Detaching takes the widget out of its old parent's children now, although the deletion
    // itself waits for the event loop.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void discardContent(QWidget* host) {
    // findChildren() returns a list of its own, so discard() may detach children during the loop.
    for (auto* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discard(child);
    // A widget accepts a new layout only once the old one is gone; deleting null does nothing when
    // there was none.
    delete host->layout();
}

}  // namespace tessary::Paint
