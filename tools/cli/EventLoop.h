#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>

namespace tessary::cli {

// The QCoreApplication that the subcommands driving state objects need; none
// when the process has one already.
std::unique_ptr<QCoreApplication> makeCoreApplication();

// Runs the event loop until the condition holds; false when `bound` passed first.
bool runEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound);

}  // namespace tessary::cli
