#pragma once

#include <sys/resource.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace tessary::screens {

// The main thread's own processor time: what it spent working, not waiting
// for a processor the machine's other work held. In a virtual machine that
// reports no steal time it also holds what the host took from the thread's
// processor: bench/sampled-work.py tells the two apart for the intervals
// the meter lists.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A fast timer on the main thread, for the benchmarks: how late its ticks
// come (a stall, whatever its cause) and how much processor time the main
// thread itself spent between two ticks (its own work in that frame; a
// thread that waits for a core or for the display spends none). The loop
// that drives it must wait for events, not poll, or the polling counts as
// work.
class MainThreadMeter {
public:
    struct Figures {
        std::size_t ticks = 0;
        std::size_t lateTicks = 0;  // later than 16 ms
        double longestStallMs = 0;
        double p99StallMs = 0;
        double longestWorkMs = 0;
        double p99WorkMs = 0;
    };

    explicit MainThreadMeter(int tickMs = 2) : tickMs_(tickMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    void start() {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuMs();
        getrusage(RUSAGE_THREAD, &usage_);
        timer_.start(tickMs_);
    }
    // Stops the timer and, on standard error, lists the intervals in which the
    // thread's clock counted more than 6 ms of its own time ("interval"
    // lines: the monotonic time the interval ended, its length, the clock's
    // time, user and system), for bench/sampled-work.py to hold against a
    // profiler's samples of the same stretch.
    void stop() {
        timer_.stop();
        for (const Interval& i : long_)
            std::fprintf(stderr, "interval ending %.6f s: wall %.2f ms, work %.2f ms (user %.2f, system %.2f)\n",
                         i.endSeconds, i.wallMs, i.workMs, i.userMs, i.systemMs);
        long_.clear();
    }

    Figures figures() const {
        Figures f;
        f.ticks = stalls_.size();
        if (stalls_.empty()) return f;
        auto stalls = stalls_;
        auto work = work_;
        std::sort(stalls.begin(), stalls.end());
        std::sort(work.begin(), work.end());
        f.lateTicks = std::size_t(std::count_if(stalls.begin(), stalls.end(), [](double s) { return s > 16; }));
        f.longestStallMs = stalls.back();
        f.p99StallMs = stalls[stalls.size() * 99 / 100];
        f.longestWorkMs = work.back();
        f.p99WorkMs = work[work.size() * 99 / 100];
        return f;
    }

private:
    struct Interval {
        double endSeconds, wallMs, workMs, userMs, systemMs;
    };

    static double usageMs(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const double cpu = threadCpuMs();
        stalls_.push_back(std::max(0.0, double(now - last_) / 1e6 - tickMs_));
        work_.push_back(cpu - lastCpu_);
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        if (cpu - lastCpu_ > 6) {
            timespec end{};
            clock_gettime(CLOCK_MONOTONIC, &end);
            long_.push_back({double(end.tv_sec) + double(end.tv_nsec) / 1e9, double(now - last_) / 1e6, cpu - lastCpu_,
                             usageMs(usage.ru_utime) - usageMs(usage_.ru_utime),
                             usageMs(usage.ru_stime) - usageMs(usage_.ru_stime)});
        }
        usage_ = usage;
        last_ = now;
        lastCpu_ = cpu;
    }

    int tickMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double lastCpu_ = 0;
    std::vector<double> stalls_;
    std::vector<double> work_;
    rusage usage_{};
    std::vector<Interval> long_;
};

// With TESSARY_TRACE_EVENTS set, the benchmarks name the events after which
// the main thread worked longest before it took the next one: the time from
// the start of one event to the start of the next, in the thread's own
// processor time, with the event's type and receiver. A diagnosis aid; it
// sees where a long stretch began, not what inside it took the time.
class LongestEvents final : public QObject {
public:
    static bool wanted() { return qEnvironmentVariableIsSet("TESSARY_TRACE_EVENTS"); }

    LongestEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~LongestEvents() override {
        std::sort(longest_.begin(), longest_.end(), [](const Entry& a, const Entry& b) { return a.ms > b.ms; });
        for (const auto& e : longest_) std::fprintf(stderr, "event %.1f ms: %s\n", e.ms, e.what.c_str());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const double now = threadCpuMs();
        if (!what_.empty()) note(now - since_);
        since_ = now;
        what_ = std::to_string(int(event->type())) + " to " + watched->metaObject()->className() + " " +
                watched->objectName().toStdString();
        return false;
    }

private:
    struct Entry {
        double ms;
        std::string what;
    };
    void note(double ms) {
        if (longest_.size() < 15) {
            longest_.push_back({ms, what_});
            return;
        }
        auto least = std::min_element(longest_.begin(), longest_.end(),
                                      [](const Entry& a, const Entry& b) { return a.ms < b.ms; });
        if (ms > least->ms) *least = {ms, what_};
    }

    double since_ = 0;
    std::string what_;
    std::vector<Entry> longest_;
};

}  // namespace tessary::screens
