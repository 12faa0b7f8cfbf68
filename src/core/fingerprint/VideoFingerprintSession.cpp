/*
 * Looks up fingerprints and timelines in memory first, by localIdentifier, then in the store, by a
 * text key built from the candidate's cache key. saveAll() fills both levels through save() and
 * saveTimeline(), while those two alone leave made_ and madeTimelines_ untouched. Public methods
 * that touch the maps or the store take lock_ themselves, and it is not recursive, so none may
 * call another while holding it; key(), timelineKey() and read() take no lock and can be used
 * under it.
 */
#include "core/fingerprint/VideoFingerprintSession.h"

namespace tessary {

VideoFingerprintSession::VideoFingerprintSession(std::optional<VideoFingerprintStore> store, std::string nameSpace)
    : store_(std::move(store)), nameSpace_(std::move(nameSpace)) {}

std::optional<std::string> VideoFingerprintSession::key(const VideoDupCandidate& candidate,
                                                        VideoFingerprintPass pass) const {
    const auto cacheKey = candidate.cacheKey();
    // Without a key the store misses on reads and skips writes, but the in-memory maps still serve
    // the candidate.
    if (!cacheKey) return std::nullopt;
    return nameSpace_ + "|" + std::string(Json::enumText(pass)) + "|" + *cacheKey;
}

std::optional<std::string> VideoFingerprintSession::timelineKey(const VideoDupCandidate& candidate) const {
    const auto cacheKey = candidate.cacheKey();
    if (!cacheKey) return std::nullopt;
    return nameSpace_ + "|timeline-v1-900|" + *cacheKey;
}

std::optional<std::string> VideoFingerprintSession::exactHashKey(const VideoDupCandidate& candidate) {
    const auto cacheKey = candidate.cacheKey();
    if (!cacheKey) return std::nullopt;
    // The prefix is fixed instead of using nameSpace_, so the method can be static.
    return "photos-exact|" + *cacheKey;
}

std::optional<VideoContentFingerprint> VideoFingerprintSession::cached(const VideoDupCandidate& candidate,
                                                                       VideoFingerprintPass pass) {
    std::lock_guard guard(lock_);
    if (const auto it = made_.find({candidate.localIdentifier, pass}); it != made_.end()) return it->second;
    auto stored = read<VideoContentFingerprint>(key(candidate, pass));
    // A quick entry, for example, must hold exactly 8 frames to count as a hit.
    if (stored && stored->frames.size() == fractions(pass).size()) {
        if (pass == VideoFingerprintPass::screening) screenings_[candidate.localIdentifier] = *stored;
        return stored;
    }
    // An entry with another frame count is a miss; it stays on disk.
    if (pass != VideoFingerprintPass::screening) return std::nullopt;
    const auto quick = read<VideoContentFingerprint>(key(candidate, VideoFingerprintPass::quick));
    if (!quick) return std::nullopt;
    auto derived = quick->screening();
    // Remembered under the candidate so that screening() can later supply these frames without
    // reading the disk again.
    if (derived) screenings_[candidate.localIdentifier] = *derived;
    return derived;
}

std::optional<VideoContentFingerprint> VideoFingerprintSession::screening(const VideoDupCandidate& candidate) const {
    std::lock_guard guard(lock_);
    const auto it = screenings_.find(candidate.localIdentifier);
    if (it == screenings_.end()) return std::nullopt;
    return it->second;
}

void VideoFingerprintSession::save(const VideoContentFingerprint& fingerprint, const VideoDupCandidate& candidate,
                                   VideoFingerprintPass pass) {
    std::lock_guard guard(lock_);
    if (pass == VideoFingerprintPass::screening) screenings_[candidate.localIdentifier] = fingerprint;
    if (store_) store_->write(fingerprint, key(candidate, pass));
}

std::optional<VideoContentFingerprint> VideoFingerprintSession::saveAll(
    std::map<VideoFingerprintPass, VideoContentFingerprint> made, const std::optional<VideoTimeline>& timeline,
    const VideoDupCandidate& candidate, VideoFingerprintPass pass) {
    if (timeline && timeline->isValid()) {
        // Called before the guard is taken, because saveTimeline() locks the same mutex.
        saveTimeline(*timeline, candidate);
        std::lock_guard guard(lock_);
        madeTimelines_[candidate.localIdentifier] = *timeline;
    }
    for (const auto& [p, print] : made) {
        // save() also locks, so the guard starts after it and ends with each iteration.
        save(print, candidate, p);
        std::lock_guard guard(lock_);
        made_[{candidate.localIdentifier, p}] = print;
    }
    const auto it = made.find(pass);
    if (it == made.end()) return std::nullopt;
    // Moving is fine here because the store and made_ already have their own copies. A missing
    // pass gives none, yet the other passes stay saved.
    return std::move(it->second);
}

std::optional<VideoTimeline> VideoFingerprintSession::cachedTimeline(const VideoDupCandidate& candidate) {
    std::lock_guard guard(lock_);
    if (const auto it = madeTimelines_.find(candidate.localIdentifier); it != madeTimelines_.end()) return it->second;
    auto stored = read<VideoTimeline>(timelineKey(candidate));
    // An invalid timeline counts as a miss and its entry is left in place.
    if (!stored || !stored->isValid()) return std::nullopt;
    return stored;
}

void VideoFingerprintSession::saveTimeline(const VideoTimeline& timeline, const VideoDupCandidate& candidate) {
    std::lock_guard guard(lock_);
    if (store_) store_->write(timeline, timelineKey(candidate));
}

}  // namespace tessary
