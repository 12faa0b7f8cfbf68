#pragma once

namespace tessary {

// A running app as the quitter sees it. The members are called from
// background threads; implementations must allow that.
class RunningAppHandle {
public:
    virtual ~RunningAppHandle() = default;
    // The app has ended.
    [[nodiscard]] virtual bool isTerminated() const = 0;
    // Asks the app to quit in its normal way; false when the request was not
    // delivered.
    [[nodiscard]] virtual bool terminate() = 0;
    // Ends the app at once; false when the request was not delivered.
    [[nodiscard]] virtual bool forceTerminate() = 0;
};

}  // namespace tessary
