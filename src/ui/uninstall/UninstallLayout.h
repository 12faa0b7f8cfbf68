#pragma once

#include <QColor>

class QScrollArea;
class QWidget;

namespace tessary {

// The building blocks the uninstaller's report screens share.
namespace UninstallLayout {

// A 1-high line in the colour, as wide as its place.
QWidget* hairline(const QColor& color);
// Paints the widget's background in the colour.
void fill(QWidget* widget, const QColor& color);
// A frameless vertical scroll area around `content`, which keeps at least its
// natural height so that its rows are never squeezed.
QScrollArea* scrollArea(QWidget* content);

}  // namespace UninstallLayout
}  // namespace tessary
