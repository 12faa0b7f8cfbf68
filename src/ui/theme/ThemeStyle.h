#pragma once

#include <QString>

class QApplication;

namespace tessary {

// Puts the theme on the application: the palette, the interface font and the
// one style sheet generated from the tokens (scroll bars, tooltips, plain
// buttons, message boxes). Everything custom-painted reads the tokens
// directly; nothing else sets a style sheet.
namespace ThemeStyle {

QString styleSheet();
void apply(QApplication& app);

}  // namespace ThemeStyle
}  // namespace tessary
