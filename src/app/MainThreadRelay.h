#pragma once

#include <QMetaObject>
#include <QObject>
#include <mutex>

namespace tessary {

// How reports from pool threads reach a main-thread object: each becomes a
// queued call on the object's thread while the object exists. The object
// detaches itself when it is destroyed (held through a shared_ptr by the
// tasks), so a report that comes later goes nowhere.
template <class Target>
class MainThreadRelay {
public:
    explicit MainThreadRelay(Target* target) : target_(target) {}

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
    Target* target_;
};

}  // namespace tessary
