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

inline QString text(std::string_view key) { return QString::fromStdString(LocalizationManager::translate(key)); }

}  // namespace tessary::test
