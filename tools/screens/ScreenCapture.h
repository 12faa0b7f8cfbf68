#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

#include "app/AppContext.h"
#include "core/support/Settings.h"
#include "ui/theme/Formatters.h"

namespace tessary::screens {

// A context whose folders all lie under `root` (made here), with settings in
// memory; paths under its home show as "~/…", as they do for the user.
inline std::unique_ptr<AppContext> isolatedContext(const std::filesystem::path& root) {
    AppSessionOptions options;
    options.environment.home = root / "home";
    options.environment.systemRoot = root / "root";
    options.environment.dataHome = root / "data";
    options.environment.cacheHome = root / "cache";
    options.environment.configHome = root / "home/.config";
    options.environment.stateHome = root / "state";
    for (const auto& d : {options.environment.home, options.environment.systemRoot, options.environment.dataHome,
                          options.environment.cacheHome, options.environment.stateHome}) {
        std::filesystem::create_directories(d);
    }
    options.isolated = true;
    options.settings = std::make_shared<MemorySettings>();
    setHomeFolder(options.environment.home);
    return std::make_unique<AppContext>(DeepSessionStore(root / "report/deep-report.json"), options);
}

// Lets queued layout and rebuild work run.
inline void settle(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) QApplication::processEvents();
}

// Lets events run until `until` holds (at most twenty seconds), then lets
// the layout work it queued run too. Bounded by the clock, not by rounds:
// with no event pending a round returns at once, and work on another thread
// (slower while other programs load the machine) would outlast the rounds.
inline void settleUntil(const std::function<bool()>& until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!until() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    settle(5);
}

// Gives `target` the keyboard as Tab would and presses the keys on it, so
// that a picture shows the keyboard's outline.
inline void pressKeys(QWidget* target, std::initializer_list<Qt::Key> keys) {
    QWidget* window = target->window();
    window->show();
    window->activateWindow();
    // The offscreen platform may not hand out activation by itself.
    if (!window->isActiveWindow()) QApplication::setActiveWindow(window);
    settleUntil([&] { return window->isActiveWindow(); });
    target->setFocus(Qt::TabFocusReason);
    for (Qt::Key key : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    settle();
}

// Shows the widget, renders it to a PNG file and hides it again; says which
// file it wrote (or could not write).
inline bool save(QWidget& widget, const std::filesystem::path& file) {
    widget.show();
    settle();
    const bool ok = widget.grab().save(QString::fromStdString(file.string()), "PNG");
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", file.c_str());
    widget.hide();
    return ok;
}

}  // namespace tessary::screens
