/*
 * Carries the theme's tokens into Qt's application-wide settings. apply sets the palette roles
 * first, then the body font, then the style sheet that styleSheet fills in, and ends with the
 * keyboard installation.
 */
#include "ui/theme/ThemeStyle.h"

#include <QApplication>
#include <QPalette>

#include "ui/components/Keyboard.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary::ThemeStyle {
namespace {

// Gives #RRGGBB without the opacity, so a translucent colour would come out opaque in the sheet.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

}  // namespace

// The arguments fill %1 to %6 in one pass, in the order given; %1, the ink colour, is used twice.
// A new colour needs the next number and the matching place in the list.
QString styleSheet() {
    // clang-format off
    return QStringLiteral(
        "QToolTip { color: %1; background: #FFFFFF; border: 1px solid %2; padding: 4px 6px; }"
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: %3; border-radius: 3px; min-height: 28px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
        "QListView { background: transparent; border: none; outline: none; }"
        "QMessageBox { background: #FFFFFF; }"
        "QMessageBox QLabel { color: %1; }"
        "QMessageBox QPushButton { color: %4; background: #FFFFFF; border: 1px solid %5;"
        " border-radius: 8px; padding: 6px 16px; min-width: 72px; }"
        "QMessageBox QPushButton:focus { border-color: %6; }")
        .arg(hex(Theme::ink()), hex(Theme::border()), hex(Theme::faint3()), hex(Theme::navText()),
             hex(Theme::skipBorder()), hex(Theme::blue()));
    // clang-format on
}

void apply(QApplication& app) {
    // Starts from the current palette, so roles not set below keep their values.
    QPalette p = app.palette();
    p.setColor(QPalette::Window, Theme::canvas());
    p.setColor(QPalette::Base, Theme::white());
    p.setColor(QPalette::AlternateBase, Theme::surface());
    p.setColor(QPalette::WindowText, Theme::ink());
    p.setColor(QPalette::Text, Theme::ink());
    p.setColor(QPalette::ButtonText, Theme::navText());
    p.setColor(QPalette::Button, Theme::white());
    p.setColor(QPalette::PlaceholderText, Theme::faint());
    p.setColor(QPalette::Highlight, Theme::blue());
    p.setColor(QPalette::HighlightedText, Theme::white());
    p.setColor(QPalette::ToolTipBase, Theme::white());
    p.setColor(QPalette::ToolTipText, Theme::ink());
    p.setColor(QPalette::Link, Theme::blue());
    // setColor without a group writes all groups, so the disabled colours must come after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, Theme::faint());
    p.setColor(QPalette::Disabled, QPalette::Text, Theme::faint());
    app.setPalette(p);
    app.setFont(Theme::Typography::body());
    app.setStyleSheet(styleSheet());
    Keyboard::install(app);
}

}  // namespace tessary::ThemeStyle
