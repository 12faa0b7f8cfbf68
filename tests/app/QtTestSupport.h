#pragma once

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>

namespace tessary::test {

// The state objects need a QCoreApplication and its event loop; one is made
// for the whole test program on first use, on the test's (main) thread.
inline QCoreApplication& coreApplication() {
    static int argc = 1;
    static char name[] = "tessary_app_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// Runs the event loop until the condition holds; false when it did not within
// a generous bound (a hang guard, not a timing assertion).
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::yieldCurrentThread();
    }
    return true;
}

}  // namespace tessary::test
