#pragma once

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <mutex>
#include <utility>

namespace tessary {

// How reports from pool threads reach a state object: each becomes a queued
// call on the object's (main) thread while the object exists. The object
// detaches the relay when it is destroyed, so a report that comes later goes
// nowhere. Shared (by shared_ptr) between the object and the work it starts.
template <class Target>
class MainThreadRelay {
public:
    explicit MainThreadRelay(Target* target) : target_(target) {}

    static std::shared_ptr<MainThreadRelay> make(Target* target) { return std::make_shared<MainThreadRelay>(target); }

    // Runs apply(target) on the target's thread, later.
    template <class Apply>
    void post(Apply apply) {
        std::lock_guard lock(mutex_);
        if (target_ == nullptr) return;
        QMetaObject::invokeMethod(
            target_, [target = target_, apply = std::move(apply)] { apply(*target); }, Qt::QueuedConnection);
    }

    void detach() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    Target* target_ = nullptr;
};

}  // namespace tessary
