/*
 * Gives command-line code a Qt application and a way to wait for a condition while events are
 * still delivered.
 */
#include "EventLoop.h"

#include <QEventLoop>
#include <QThread>

namespace tessary::cli {

std::unique_ptr<QCoreApplication> makeCoreApplication() {
    if (QCoreApplication::instance()) return nullptr;
    // The application keeps references to these for its whole life.
    static int argc = 1;
    static char name[] = "tessary-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

bool runEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a bound of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace tessary::cli
