#pragma once

#include <QObject>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/support/Uuid.h"
#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"

namespace tessary {

// What the folder tools' sessions share of their flow through a folder:
// the phase, the progress of the per-file work (the files done of all, the
// share of the one in hand and its name, the work whose reports still
// count) and their usage events.
//
// `Session` derives from it after QObject and gives the signals
// phaseChanged and progressChanged and engines.track; `Phase` has `idle`.
// Main thread.
template <class Session, class Phase>
class VideoToolFlow {
public:
    Phase phase() const { return phase_; }
    std::int64_t completed() const { return completed_; }
    std::int64_t total() const { return total_; }
    double fraction() const { return fraction_; }
    const std::string& currentName() const { return currentName_; }

protected:
    void setPhase(Phase phase) {
        if (phase_ == phase) return;
        phase_ = phase;
        emit self().phaseChanged();
    }

    void track(AnalyticsEvent event, AnalyticsParameters parameters) {
        if (self().engines.track) self().engines.track(event, std::move(parameters));
    }

    // A report of the file in hand: its share, which never goes back, while
    // `work` is still current in `phase`.
    void advance(Phase phase, const Uuid& work, double share) {
        if (phase_ != phase || activeWorkID_ != work) return;
        const double next = std::max(fraction_, share);
        if (next == fraction_) return;
        fraction_ = next;
        emit self().progressChanged();
    }

    Phase phase_ = Phase::idle;
    std::int64_t completed_ = 0;
    std::int64_t total_ = 0;
    double fraction_ = 0;
    std::string currentName_;
    Uuid activeWorkID_ = Uuid::random();

private:
    Session& self() { return static_cast<Session&>(*this); }
};

}  // namespace tessary
