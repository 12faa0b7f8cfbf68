/*
 * Estimates how far a folder run has come and how long it will still take. Videos are weighed by
 * their duration and other items by a fixed amount, and both add up to one total. Work reported
 * through advanceVideo(), completeVideo() and completeOther() moves the counters; record() stores
 * snapshots of them, from which remainingSeconds() derives the recent speed. Without regular calls
 * to record() there is no estimate.
 */
#include "core/folder/FolderWorkMeter.h"

#include <algorithm>
#include <cmath>

namespace tessary {

namespace {

bool usable(double seconds) { return std::isfinite(seconds) && seconds > 0; }

double secondsBetween(FolderWorkMeter::Clock::time_point from, FolderWorkMeter::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

FolderWorkMeter::FolderWorkMeter(const std::vector<std::string>& videos, const std::map<std::string, double>& durations,
                                 std::int64_t otherCount, bool verifies) {
    double sum = 0;
    int count = 0;
    for (const auto& url : videos) {
        if (const auto it = durations.find(url); it != durations.end() && usable(it->second)) {
            sum += it->second;
            ++count;
        }
    }
    // Videos of unknown length get the mean of the known ones: with 30 s and 90 s known, a third
    // counts as 60 s.
    const double mean = count > 0 ? sum / count : 60.0;
    for (const auto& url : videos) {
        const auto it = durations.find(url);
        const double seconds = it != durations.end() && usable(it->second) ? it->second : mean;
        // A path listed twice keeps one weight, so the total, summed from the map afterwards,
        // counts it once.
        videoWeights_.insert_or_assign(url, std::max(seconds, 1.0));
    }
    for (const auto& [url, weight] : videoWeights_) videoTotal_ += weight;
    otherTotal_ = static_cast<double>(std::max<std::int64_t>(otherCount, 0)) * otherItemSeconds;
    verificationShare_ = verifies ? verificationShare : 0.0;
}

double FolderWorkMeter::videoProgress() const {
    double total = videoCompleted_;
    for (const auto& [url, done] : videoPartial_) total += done;
    return total;
}

double FolderWorkMeter::fraction() const {
    const double total = videoTotal_ + otherTotal_;
    if (!(total > 0)) return 0;
    return std::min((videoProgress() + otherCompleted_) / total, 1.0);
}

void FolderWorkMeter::advanceVideo(const std::string& url, FolderVideoWorkPhase phase, double fraction) {
    const auto weight = videoWeights_.find(url);
    if (weight == videoWeights_.end() || completedVideos_.contains(url)) return;
    // Not-a-number counts as no progress.
    const double f = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    const double s = verificationShare_;
    // With a share of 0.25, half of the compression gives 0.375 and half of the check gives 0.875.
    // Taking the maximum below keeps late or repeated reports from moving progress back.
    const double p = phase == FolderVideoWorkPhase::compressing ? f * (1 - s) : (1 - s) + f * s;
    auto& partial = videoPartial_[url];
    partial = std::max(partial, weight->second * p);
}

void FolderWorkMeter::completeVideo(const std::string& url) {
    const auto weight = videoWeights_.find(url);
    if (weight == videoWeights_.end()) return;
    // A second completion must not add the weight again. The partial value is dropped because the
    // full weight replaces it.
    if (!completedVideos_.insert(url).second) return;
    videoPartial_.erase(url);
    videoCompleted_ += weight->second;
}

void FolderWorkMeter::completeOther() { otherCompleted_ = std::min(otherCompleted_ + 1, otherTotal_); }

// Expects calls in time order, since the trimming looks only at the front of the list.
void FolderWorkMeter::record(Clock::time_point now) {
    samples_.push_back({now, videoProgress(), otherCompleted_});
    const auto cutoff = now - rateWindow;
    // The oldest kept sample is the last one at or before the cutoff, so the
    // window reaches back its full length once the run is that old.
    while (samples_.size() >= 3 && samples_[1].time <= cutoff) samples_.erase(samples_.begin());
}

std::optional<FolderWorkMeter::Clock::time_point> FolderWorkMeter::oldestSampleTime() const {
    if (samples_.empty()) return std::nullopt;
    return samples_.front().time;
}

std::optional<double> FolderWorkMeter::remainingSeconds(Clock::time_point now) const {
    if (samples_.empty()) return std::nullopt;
    const Sample& oldest = samples_.front();
    const double elapsed = secondsBetween(oldest.time, now);
    if (!(elapsed >= std::chrono::duration<double>(minimumObservation).count())) return std::nullopt;

    const double video = videoProgress();
    const double videoRemaining = videoTotal_ - video;
    const double videoDone = video - oldest.video;
    const double otherRemaining = otherTotal_ - otherCompleted_;
    const double otherDone = otherCompleted_ - oldest.other;

    double estimate = 0;
    // The threshold absorbs rounding left over from the sums. With 40 done in 20 s and 100
    // remaining, the estimate is 50 s.
    if (videoRemaining > 0.001) {
        if (!(videoDone > 0)) return std::nullopt;
        estimate = std::max(videoRemaining / (videoDone / elapsed), 0.0);
    }
    if (!(otherRemaining > 0.001)) return estimate;
    if (!(otherDone > 0)) return std::nullopt;
    // The slower kind of work decides, as the two estimates are not added. Remaining work of
    // either kind without recent progress gives no estimate at all.
    return std::max(estimate, otherRemaining / (otherDone / elapsed));
}

}  // namespace tessary
