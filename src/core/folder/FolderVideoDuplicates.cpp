#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/fingerprint/VideoContentMatcher.h"
#include "core/fingerprint/VideoFileDuplicateScan.h"
#include "core/fingerprint/VideoFingerprintExtractor.h"
#include "core/fingerprint/VideoFingerprintSession.h"
#include "core/folder/FolderScanEngine.h"

namespace tessary::FolderScanEngine {

namespace {

using PathIndex = std::unordered_map<std::string, const FolderMediaFile*>;

// A file that changes between the inventory and its analysis gives nothing
// and leaves nothing in the cache: entries are keyed by what the inventory
// saw, so a stale one would describe other bytes.
const FolderMediaFile* steady(const PathIndex& byPath, const VideoDupCandidate& c, std::stop_token stop) {
    if (stop.stop_requested()) return nullptr;
    const auto it = byPath.find(c.localIdentifier);
    return it == byPath.end() || !unchanged(*it->second) ? nullptr : it->second;
}

VideoContentMatcher::FingerprintProvider fingerprints(VideoFingerprintSession& session, const PathIndex& byPath) {
    return [&session, &byPath](const VideoDupCandidate& c, VideoFingerprintPass pass,
                               std::stop_token stop) -> std::optional<VideoContentFingerprint> {
        const auto* file = steady(byPath, c, stop);
        if (file == nullptr) return std::nullopt;
        if (auto hit = session.cached(c, pass)) return hit;
        const auto screening =
            pass == VideoFingerprintPass::quick ? session.screening(c) : std::optional<VideoContentFingerprint>{};
        auto made = VideoFingerprintExtractor::extract(file->url, c.duration, pass, screening, stop);
        if (!made || steady(byPath, c, stop) == nullptr) return std::nullopt;
        session.save(*made, c, pass);
        return made;
    };
}

VideoSegmentMedia segments(VideoFingerprintSession& session, const PathIndex& byPath) {
    VideoSegmentMedia media;
    media.timeline = [&session, &byPath](const VideoDupCandidate& c,
                                         std::stop_token stop) -> std::optional<VideoTimeline> {
        const auto* file = steady(byPath, c, stop);
        if (file == nullptr) return std::nullopt;
        if (auto hit = session.cachedTimeline(c)) return hit;
        auto made = VideoFingerprintExtractor::timeline(file->url, c.duration, 900, stop);
        if (!made || steady(byPath, c, stop) == nullptr) return std::nullopt;
        session.saveTimeline(*made, c);
        return made;
    };
    media.frames = [&byPath](const VideoDupCandidate& c, const std::vector<double>& times, std::stop_token stop) {
        const auto it = byPath.find(c.localIdentifier);
        if (stop.stop_requested() || it == byPath.end())
            return std::vector<std::optional<VideoFrameFingerprint>>(times.size());
        return VideoFingerprintExtractor::frames(it->second->url, times, stop);
    };
    return media;
}

}  // namespace

std::vector<FolderDupGroup> videoDuplicateGroups(const FolderInventory& inventory,
                                                 const std::vector<FolderDupGroup>& exactGroups,
                                                 const std::optional<VideoFingerprintStore>& store, int concurrency,
                                                 const VideoProgressHandler& onProgress, std::stop_token stop) {
    std::vector<const FolderMediaFile*> videos;
    PathIndex byPath;
    for (const auto& f : inventory.files) {
        if (!f.isVideo || f.size <= 0 || inventory.livePairURLs.contains(f.url)) continue;
        videos.push_back(&f);
        byPath.emplace(f.url, &f);
    }
    // Byte-identical videos are analysed once, through their keeper.
    std::unordered_map<std::string, const FolderDupGroup*> exactByKeeper;
    std::unordered_set<std::string> copies;
    for (const auto& g : exactGroups) {
        const auto removable = g.removable();
        if (!g.keeper.isVideo || !std::ranges::all_of(removable, &FolderMediaFile::isVideo)) continue;
        exactByKeeper.emplace(g.keeper.url, &g);
        for (const auto& m : removable) copies.insert(m.url);
    }
    std::vector<const FolderMediaFile*> analysed;
    for (const auto* f : videos)
        if (!copies.contains(f->url)) analysed.push_back(f);

    const auto made = VideoScanWorkPool::map<const FolderMediaFile*, VideoDupCandidate>(
        analysed, concurrency, {},
        [](const FolderMediaFile* const& f, std::stop_token) -> std::optional<VideoDupCandidate> {
            auto c = VideoFileDuplicateScan::candidate(f->url);
            if (!c) return std::nullopt;
            c->byteSize = f->size;
            c->modificationDate = f->modified;
            return c;
        },
        stop);
    if (stop.stop_requested()) return {};
    std::vector<VideoDupCandidate> candidates;
    for (const auto& c : made)
        if (c) candidates.push_back(*c);

    VideoFingerprintSession session(store, "folder");
    VideoContentMatcher::GroupingOptions options;
    options.concurrency = concurrency;
    options.useScreening = true;
    options.segments = segments(session, byPath);
    if (onProgress) {
        const auto analyzing = [&onProgress](const VideoDupCandidate&, int done, int total) {
            onProgress({FolderVideoProgress::Phase::analyzing, done, total});
        };
        options.callbacks.onScreeningItemCompletion = analyzing;
        options.callbacks.onQuickItemCompletion = analyzing;
        options.callbacks.onSegmentSearchItemCompletion = analyzing;
        options.callbacks.onSegmentMatchProgress = [&onProgress](int done, int total) {
            onProgress({FolderVideoProgress::Phase::comparing, done, total});
        };
    }
    const auto matched = VideoContentMatcher::groups(candidates, options, fingerprints(session, byPath), stop);
    if (stop.stop_requested()) return {};

    std::unordered_set<std::string> grouped;
    for (const auto& g : matched)
        for (const auto& m : g.members) grouped.insert(m.localIdentifier);
    std::unordered_map<std::string, double> durationOf;
    for (const auto& c : candidates) durationOf.emplace(c.localIdentifier, c.duration);
    const auto filesOf = [&](const std::string& id) {
        std::vector<FolderMediaFile> out;
        if (const auto e = exactByKeeper.find(id); e != exactByKeeper.end()) return e->second->members;
        if (const auto p = byPath.find(id); p != byPath.end()) out.push_back(*p->second);
        return out;
    };
    const auto durationsOf = [&](const std::vector<std::string>& ids) {
        std::map<std::string, double> out;
        for (const auto& id : ids) {
            const auto d = durationOf.find(id);
            if (d == durationOf.end()) continue;
            for (const auto& f : filesOf(id)) out.emplace(f.url, d->second);
        }
        return out;
    };

    std::vector<FolderDupGroup> out;
    for (const auto& g : exactGroups) {
        if (grouped.contains(g.keeper.url)) continue;
        auto kept = g;
        kept.videoDurations = durationsOf({g.keeper.url});
        out.push_back(std::move(kept));
    }
    for (const auto& g : matched) {
        if (g.members.empty()) continue;
        const auto keeper = byPath.find(g.members.front().localIdentifier);
        if (keeper == byPath.end()) continue;
        std::vector<std::string> ids;
        std::vector<FolderMediaFile> removable;
        for (const auto& m : g.members) {
            ids.push_back(m.localIdentifier);
            for (auto& f : filesOf(m.localIdentifier))
                if (f.url != keeper->second->url) removable.push_back(std::move(f));
        }
        std::set<std::string> segments;
        for (const auto& id : g.segmentIDs)
            for (const auto& f : filesOf(id)) segments.insert(f.url);
        out.emplace_back(*keeper->second, removable, true, std::move(segments), durationsOf(ids));
    }
    std::ranges::stable_sort(out, {}, [](const FolderDupGroup& g) -> const std::string& { return g.keeper.url; });
    return out;
}

}  // namespace tessary::FolderScanEngine
