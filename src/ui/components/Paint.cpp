#include "ui/components/Paint.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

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
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(inner, std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
    }
    p.restore();
}

void shadow(QPainter& p, const QRectF& rect, double radius, const QColor& color, double blur, double dy) {
    if (color.alphaF() <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int layers = 6;
    for (int i = layers; i >= 1; --i) {
        const double spread = blur * i / layers * 0.6;
        QColor c = color;
        c.setAlphaF(color.alphaF() / layers * 1.4f);
        p.setBrush(c);
        const QRectF r = rect.translated(0, dy * i / layers).adjusted(-spread, -spread, spread, spread);
        p.drawRoundedRect(r, radius + spread, radius + spread);
    }
    p.restore();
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
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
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
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void discardContent(QWidget* host) {
    for (auto* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discard(child);
    delete host->layout();
}

}  // namespace tessary::Paint
