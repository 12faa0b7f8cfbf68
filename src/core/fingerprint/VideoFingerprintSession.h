#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/fingerprint/VideoContentFingerprint.h"
#include "core/fingerprint/VideoDupCandidate.h"
#include "core/fingerprint/VideoFingerprintPass.h"
#include "core/fingerprint/VideoFingerprintStore.h"
#include "core/fingerprint/VideoTimeline.h"

namespace tessary {

// The cache access of one scan: forms the keys from a namespace ("photos",
// "folder") and the candidate's cache key, checks the shape of what it
// reads, and keeps the scan's screening fingerprints in memory so that the
// quick pass can reuse their frames. Created per scan and shared by its
// extraction workers: every operation, its file access included, runs under
// one lock, one at a time. Without a store (no cache folder) nothing is read
// or written; the screening fingerprints and whatever saveAll() is given are
// kept in memory for the scan all the same.
class VideoFingerprintSession {
public:
    VideoFingerprintSession(std::optional<VideoFingerprintStore> store, std::string nameSpace);
    VideoFingerprintSession(const VideoFingerprintSession&) = delete;
    VideoFingerprintSession& operator=(const VideoFingerprintSession&) = delete;

    // The fingerprint of the pass saveAll() kept in this session, else the
    // stored one when it has exactly the pass's frame count. For the screening pass, a stored quick fingerprint serves
    // too (its frames 0 and 7, not written back); whatever a screening lookup finds is remembered for screening().
    [[nodiscard]] std::optional<VideoContentFingerprint> cached(const VideoDupCandidate& candidate,
                                                                VideoFingerprintPass pass);
    // The screening fingerprint this session read, derived or saved for the
    // candidate; no disk access.
    [[nodiscard]] std::optional<VideoContentFingerprint> screening(const VideoDupCandidate& candidate) const;
    void save(const VideoContentFingerprint& fingerprint, const VideoDupCandidate& candidate,
              VideoFingerprintPass pass);
    // Saves every pass of an extraction and gives the one asked for: a file
    // read through once for all its passes is never read again in the scan,
    // cache folder or not.
    [[nodiscard]] std::optional<VideoContentFingerprint> saveAll(
        std::map<VideoFingerprintPass, VideoContentFingerprint> made, const std::optional<VideoTimeline>& timeline,
        const VideoDupCandidate& candidate, VideoFingerprintPass pass);

    // The timeline saveAll() kept in this session, else the stored one when
    // it is valid.
    [[nodiscard]] std::optional<VideoTimeline> cachedTimeline(const VideoDupCandidate& candidate);
    void saveTimeline(const VideoTimeline& timeline, const VideoDupCandidate& candidate);

    // "<namespace>|<pass>|<cache key>"; none without a cache key.
    [[nodiscard]] std::optional<std::string> key(const VideoDupCandidate& candidate, VideoFingerprintPass pass) const;
    // "<namespace>|timeline-v1-900|<cache key>", whatever sample limit the
    // timeline was made with.
    [[nodiscard]] std::optional<std::string> timelineKey(const VideoDupCandidate& candidate) const;
    // The key of a library scan's exact file hash: "photos-exact|<cache key>".
    [[nodiscard]] static std::optional<std::string> exactHashKey(const VideoDupCandidate& candidate);

    const std::string& nameSpace() const { return nameSpace_; }
    const std::optional<VideoFingerprintStore>& store() const { return store_; }

private:
    template <class T>
    std::optional<T> read(const std::optional<std::string>& key) const {
        return store_ ? store_->read<T>(key) : std::nullopt;
    }

    const std::optional<VideoFingerprintStore> store_;
    const std::string nameSpace_;
    mutable std::mutex lock_;
    std::map<std::string, VideoContentFingerprint> screenings_;
    // The passes made in this scan, by candidate and pass.
    std::map<std::pair<std::string, VideoFingerprintPass>, VideoContentFingerprint> made_;
    std::map<std::string, VideoTimeline> madeTimelines_;
};

}  // namespace tessary
