/*
 * Limits how often progress reaches the screen. An update goes straight through when it is the
 * first, when 150 ms have passed since the last delivery or when sameState finds a difference;
 * otherwise it replaces the pending one, which flush delivers when the timer fires. Both paths
 * restart since_, so the interval runs from the last delivery.
 */
#include "ui/video/VideoProgressPacer.h"

#include <algorithm>

namespace tessary {
namespace {

constexpr int kIntervalMs = 150;

// What a user acts on: a change here is shown without delay.
bool sameState(const VideoOperationProgress& a, const VideoOperationProgress& b) {
    // Only the presence of a fraction counts: 0.4 to 0.5 can wait, none to 0.1 cannot.
    return a.activeStep == b.activeStep && a.title == b.title && a.stopTitle == b.stopTitle &&
           a.stopDisabled == b.stopDisabled && a.fraction.has_value() == b.fraction.has_value() && a.steps == b.steps &&
           a.footer == b.footer;
}

}  // namespace

VideoProgressPacer::VideoProgressPacer(Apply apply, QObject* parent) : QObject(parent), apply_(std::move(apply)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &VideoProgressPacer::flush);
}

void VideoProgressPacer::offer(VideoOperationProgress progress) {
    const bool due = !since_.isValid() || since_.elapsed() >= kIntervalMs;
    if (due || !shown_ || !sameState(*shown_, progress)) {
        // A waiting update is older than this one and must not appear after it.
        timer_.stop();
        pending_.reset();
        shown_ = progress;
        since_.start();
        apply_(std::move(progress));
        return;
    }
    pending_ = std::move(progress);
    // A running timer is left alone, or a steady stream would postpone it forever. An update 60 ms
    // after a delivery starts it with 90 ms; one at 100 ms only replaces the pending value.
    if (!timer_.isActive()) timer_.start(std::max(1, kIntervalMs - int(since_.elapsed())));
}

void VideoProgressPacer::flush() {
    if (!pending_) return;
    VideoOperationProgress next = std::move(*pending_);
    pending_.reset();
    shown_ = next;
    since_.start();
    apply_(std::move(next));
}

}  // namespace tessary
