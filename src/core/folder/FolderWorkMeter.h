#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessary {

// The phase of one video's work in a folder cleanup: re-encoded, then (in
// runs that replace originals only after a check) verified.
enum class FolderVideoWorkPhase : std::uint8_t { compressing = 0, verifying = 1 };

// The weighted progress and remaining-time estimate of one folder cleanup
// run. A video weighs its duration in seconds, every other item (a trashed
// copy, a recompressed photo, an inspected video) one second; the two kinds
// of work progress at very different speeds, so each gets its own rate over
// a sliding window of samples and the slower one decides the estimate.
//
// A plain value: the folder cleanup state makes one per run and changes it on
// the main thread only. Reports about files that are not part of the run,
// or about finished videos, are ignored, and nothing ever moves backwards.
class FolderWorkMeter {
public:
    using Clock = std::chrono::system_clock;

    static constexpr double otherItemSeconds = 1.0;
    static constexpr double verificationShare = 0.35;
    static constexpr std::chrono::seconds rateWindow{300};
    static constexpr std::chrono::seconds minimumObservation{20};

    // An idle meter: no work, fraction 0.
    FolderWorkMeter() = default;
    // `durations` may lack videos or hold unusable values: those weigh the
    // mean of the usable durations (60 s when none is usable).
    FolderWorkMeter(const std::vector<std::string>& videos, const std::map<std::string, double>& durations,
                    std::int64_t otherCount, bool verifies = false);

    // The done share of the whole run, 0 to 1.
    [[nodiscard]] double fraction() const;
    // Progress `fraction` (clamped to 0...1) within `phase` of an unfinished
    // video of the run; a smaller value than one already reported is ignored.
    void advanceVideo(const std::string& url, FolderVideoWorkPhase phase, double fraction);
    // A video finished, whether it succeeded or not; counted once.
    void completeVideo(const std::string& url);
    // One other item finished; never counts beyond the run's items.
    void completeOther();
    // Takes a progress sample; samples older than the window are dropped,
    // always keeping one at or before the window's start.
    void record(Clock::time_point now);
    // Seconds left; none before the oldest kept sample is minimumObservation
    // old, or while some kind of work remains without any progress in the
    // window.
    [[nodiscard]] std::optional<double> remainingSeconds(Clock::time_point now) const;

    [[nodiscard]] const std::map<std::string, double>& videoWeights() const { return videoWeights_; }
    [[nodiscard]] double videoTotal() const { return videoTotal_; }
    [[nodiscard]] double otherTotal() const { return otherTotal_; }
    // verificationShare in runs that verify their videos, else 0.
    [[nodiscard]] double runVerificationShare() const { return verificationShare_; }
    [[nodiscard]] std::size_t sampleCount() const { return samples_.size(); }
    [[nodiscard]] std::optional<Clock::time_point> oldestSampleTime() const;

private:
    struct Sample {
        Clock::time_point time;
        double video = 0;
        double other = 0;
    };

    [[nodiscard]] double videoProgress() const;

    std::map<std::string, double> videoWeights_;
    double verificationShare_ = 0;
    double videoTotal_ = 0;
    double otherTotal_ = 0;
    double videoCompleted_ = 0;
    std::set<std::string> completedVideos_;
    std::map<std::string, double> videoPartial_;
    double otherCompleted_ = 0;
    std::vector<Sample> samples_;
};

}  // namespace tessary
