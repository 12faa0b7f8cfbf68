#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <string>

class QPainter;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace tessary {

// Drawing helpers the custom-painted components share: the rounded shapes
// with their outlines and shadows, symbols from the icon font, and labels set
// to a type token and a colour.
namespace Paint {

// A rounded rectangle filled, then outlined 1 inside its edge (the outline
// belongs to the shape and never covers content drawn over it).
void roundedRect(QPainter& p, const QRectF& rect, double radius, const QBrush& fill,
                 std::optional<QColor> border = std::nullopt);

// A soft drop shadow under a rounded rectangle: the shape blurred over
// `blur` pixels on every side and moved down by `dy`. It reaches
// shadowMargins() beyond the shape, which the widget must leave free.
void shadow(QPainter& p, const QRectF& rect, double radius, const QColor& color, double blur, double dy);
QMargins shadowMargins(double blur, double dy);

// One symbol centred in the rectangle; nothing when the symbol or the icon
// font is missing.
void symbol(QPainter& p, const QRectF& rect, const std::string& name, double size, const QColor& color);

// The width a symbol of this size takes in a row (its font's advance).
double symbolWidth(double size);

// A label in a type token and colour, optionally wrapping; rich text is never
// interpreted, so outside text (file names) shows as it is.
QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap = false,
              QWidget* parent = nullptr);
void style(QLabel* label, const QFont& font, const QColor& color);

// The height of one line of this text: a line with characters the font
// lacks (Japanese in a Latin interface font) is drawn partly in a fallback
// font and is taller than the font's own line spacing.
double lineHeight(const QString& text, const QFont& font);

// A file's name cut to fit `width`: its extension and as much of the end of
// its stem as fits stay, behind a short start. Names made by cameras and
// screenshot tools differ near their end ("PXL_20240612_151233512.jpg"), so
// a cut in the middle made two files read the same.
QString elidedFileName(const QString& name, const QFont& font, double width);

// A list of rows under a section title (the result screens' failure and
// detail lists): no spacing between rows, 8 px under the title.
QVBoxLayout* sectionList(const QString& title, const QColor& color);

QString qs(const std::string& text);

// Fills the widget's own rectangle with a flat colour.
void background(QWidget* widget, const QColor& color);

// Takes a widget off screen at once and deletes it once control returns to
// the event loop: safe for the button whose click is being handled.
void discard(QWidget* widget);
// Discards every direct child widget of `host` and deletes its layout.
void discardContent(QWidget* host);

}  // namespace Paint
}  // namespace tessary
