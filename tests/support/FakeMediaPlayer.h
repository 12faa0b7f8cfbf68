/*
 * Plays nothing: it keeps the state a test gives it and logs each seek and rate change for the
 * test to read. Signals go out directly from the setters that have one. A seek moves the time at
 * once, but its callback waits in a list that is run immediately or when the test asks, depending
 * on autoComplete.
 */
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/video/MediaPlayer.h"

namespace tessary::test {

// A player that only records what it is told: its time moves only when a
// test sets it or seeks it, seeks complete when the test says so.
class FakeMediaPlayer final : public MediaPlayer {
public:
    explicit FakeMediaPlayer(std::optional<double> duration = 10.0) : duration_(duration) {}

    Status status() const override { return status_; }
    std::optional<double> duration() const override { return duration_; }
    double rate() const override { return rate_; }
    void setRate(double rate) override {
        rate_ = rate;
        rates.push_back(rate);
        emit rateChanged();
    }
    double currentTime() const override { return time_; }
    void seek(double seconds, std::function<void()> done = {}) override {
        seeks.push_back(seconds);
        time_ = seconds;
        // Empty callbacks are stored as well, so the size of the list is the number of seeks still
        // open.
        pending.push_back(std::move(done));
        if (autoComplete) completeSeeks();
    }
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override { muted_ = muted; }
    QImage frame() const override { return frame_; }

    // Moves the time without logging a seek or emitting a signal.
    void setTime(double t) { time_ = t; }
    void setStatus(Status s) {
        status_ = s;
        emit statusChanged();
    }
    void setFrame(QImage image) {
        frame_ = std::move(image);
        emit frameChanged();
    }
    void completeSeeks() {
        // The list is emptied before the callbacks run, so one that seeks again adds to a fresh
        // list instead of the one being walked.
        auto done = std::exchange(pending, {});
        for (auto& d : done) {
            if (d) d();
        }
    }

    std::vector<double> seeks;
    std::vector<double> rates;
    std::vector<std::function<void()>> pending;
    bool autoComplete = true;

private:
    std::optional<double> duration_;
    Status status_ = Status::ready;
    double rate_ = 0;
    double time_ = 0;
    bool muted_ = false;
    QImage frame_;
};

}  // namespace tessary::test
