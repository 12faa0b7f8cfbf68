#pragma once

#include <QApplication>
#include <memory>
#include <string>

#include "app/QtTestSupport.h"
#include "core/i18n/LocalizationManager.h"
#include "core/support/Settings.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeStyle.h"

namespace tessary::test {

// One QApplication for the whole test program, themed like the real one, in
// English unless a test switches.
inline QApplication& uiApplication() {
    static int argc = 1;
    static char name[] = "tessary_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        Symbols::loadFont();
        ThemeStyle::apply(*a);
        return a;
    }();
    LocalizationManager::setCurrentCode("en");
    return *app;
}

// The keyboard reaches a widget only once its window is active and the
// widget is shown: a control just built into a shown screen appears by a
// queued call, and a window's activation arrives as an event, late on a busy
// machine. Both give the focus as Tab would and wait until the application
// reports it where expected, asking for the activation again when another
// window (a menu, a closed dialog) took it; false when it never got there.
inline bool focusReaches(QWidget* expected) {
    return processEventsUntil([&] {
        if (!expected->window()->isActiveWindow()) expected->window()->activateWindow();
        return QApplication::focusWidget() == expected && expected->isVisible();
    });
}
inline bool giveFocus(QWidget* widget, Qt::FocusReason reason = Qt::TabFocusReason) {
    widget->setFocus(reason);
    return focusReaches(widget);
}

inline QString text(std::string_view key) { return QString::fromStdString(LocalizationManager::translate(key)); }

}  // namespace tessary::test
