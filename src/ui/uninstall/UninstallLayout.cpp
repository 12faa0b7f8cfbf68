/*
 * Builds parentless widgets for the report screens; the layout or widget that takes one in becomes
 * its owner.
 */
#include "ui/uninstall/UninstallLayout.h"

#include <QScrollArea>
#include <QWidget>

namespace tessary::UninstallLayout {

QWidget* hairline(const QColor& color) {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    fill(line, color);
    return line;
}

void fill(QWidget* widget, const QColor& color) {
    // Auto-fill is what paints the Window colour; a plain child widget otherwise shows its
    // parent's background.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

QScrollArea* scrollArea(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Minimum turns the size hint into the floor: taller content scrolls, shorter content
    // stretches with the area.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace tessary::UninstallLayout
