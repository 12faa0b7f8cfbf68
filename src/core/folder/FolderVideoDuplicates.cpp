#include <algorithm>
#include <mutex>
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

// The analysing phase's progress from its passes' counts and the samples of
// the files under way: with a few long videos the count alone stands still
// for minutes. Files run in parallel, so each one under way adds its own
// share; the reported fraction only grows within a pass.
class AnalysisMeter {
public:
    enum class Pass : std::uint8_t { none, screening, quick, segments };

    explicit AnalysisMeter(const VideoProgressHandler& out) : out_(out) {}

    void counted(Pass pass, int done, int total) {
        const std::scoped_lock lock(mutex_);
        enter(pass);
        count(done, total);
        report();
    }
    void started(Pass pass, const VideoDupCandidate& c) {
        const std::scoped_lock lock(mutex_);
        enter(pass);
        underWay_.insert_or_assign(c.localIdentifier, 0.0);
    }
    void finished(Pass pass, const VideoDupCandidate& c, int done, int total) {
        const std::scoped_lock lock(mutex_);
        enter(pass);
        underWay_.erase(c.localIdentifier);
        count(done, total);
        report();
    }
    // Samples of files outside the counted passes (the confirmation pass)
    // move nothing.
    void sampled(const VideoDupCandidate& c, std::size_t done, std::size_t total) {
        if (total == 0) return;
        const std::scoped_lock lock(mutex_);
        const auto it = underWay_.find(c.localIdentifier);
        if (it == underWay_.end()) return;
        it->second = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
        report();
    }

private:
    void enter(Pass pass) {
        if (pass == pass_) return;
        pass_ = pass;
        done_ = 0;
        total_ = 0;
        shown_ = 0;
        underWay_.clear();
    }
    // The segment search counts its clips, then its timelines, from the
    // start each: a count that starts over starts the fraction over.
    void count(int done, int total) {
        if (total != total_ || done < done_) shown_ = 0;
        done_ = done;
        total_ = total;
    }
    void report() {
        // Before the first count the total is unknown, and so is any share.
        if (total_ <= 0) return;
        double sum = done_;
        for (const auto& [id, share] : underWay_) sum += share;
        // A file under way never shows as done: the count does that.
        const double counted = static_cast<double>(done_) / total_;
        shown_ = std::max({shown_, counted, std::min(sum / total_, 1.0)});
        out_({FolderVideoProgress::Phase::analyzing, done_, total_, shown_});
    }

    const VideoProgressHandler& out_;
    std::mutex mutex_;
    Pass pass_ = Pass::none;
    int done_ = 0;
    int total_ = 0;
    double shown_ = 0;
    std::unordered_map<std::string, double> underWay_;
};

// A file that changes between the inventory and its analysis gives nothing
// and leaves nothing in the cache: entries are keyed by what the inventory
// saw, so a stale one would describe other bytes.
const FolderMediaFile* steady(const PathIndex& byPath, const VideoDupCandidate& c, std::stop_token stop) {
    if (stop.stop_requested()) return nullptr;
    const auto it = byPath.find(c.localIdentifier);
    return it == byPath.end() || !unchanged(*it->second) ? nullptr : it->second;
}

VideoContentMatcher::FingerprintProvider fingerprints(VideoFingerprintSession& session, const PathIndex& byPath,
                                                      AnalysisMeter* meter) {
    return [&session, &byPath, meter](const VideoDupCandidate& c, VideoFingerprintPass pass,
                                      std::stop_token stop) -> std::optional<VideoContentFingerprint> {
        const auto* file = steady(byPath, c, stop);
        if (file == nullptr) return std::nullopt;
        if (auto hit = session.cached(c, pass)) return hit;
        const auto screening =
            pass == VideoFingerprintPass::quick ? session.screening(c) : std::optional<VideoContentFingerprint>{};
        VideoFingerprintExtractor::SampleProgress progress;
        if (meter != nullptr) progress = [&](std::size_t done, std::size_t total) { meter->sampled(c, done, total); };
        auto made = VideoFingerprintExtractor::extractPasses(file->url, c.duration, pass, screening, stop, progress);
        if (made.prints.empty() || steady(byPath, c, stop) == nullptr) return std::nullopt;
        return session.saveAll(std::move(made.prints), made.timeline, c, pass);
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

// The folder's videos as the matcher sees them: byte-identical videos are
// analysed once, through their keeper.
struct VideoFiles {
    PathIndex byPath;
    std::unordered_map<std::string, const FolderDupGroup*> exactByKeeper;
    std::vector<const FolderMediaFile*> analysed;
};

VideoFiles videoFiles(const FolderInventory& inventory, const std::vector<FolderDupGroup>& exactGroups) {
    VideoFiles files;
    std::vector<const FolderMediaFile*> videos;
    for (const auto& f : inventory.files) {
        if (!f.isVideo || f.size <= 0 || inventory.livePairURLs.contains(f.url)) continue;
        videos.push_back(&f);
        files.byPath.emplace(f.url, &f);
    }
    std::unordered_set<std::string> copies;
    for (const auto& g : exactGroups) {
        const auto removable = g.removable();
        if (!g.keeper.isVideo || !std::ranges::all_of(removable, &FolderMediaFile::isVideo)) continue;
        files.exactByKeeper.emplace(g.keeper.url, &g);
        for (const auto& m : removable) copies.insert(m.url);
    }
    for (const auto* f : videos)
        if (!copies.contains(f->url)) files.analysed.push_back(f);
    return files;
}

// The videos whose metadata could be read, as candidates of the matcher.
std::vector<VideoDupCandidate> candidatesOf(const std::vector<const FolderMediaFile*>& analysed, int concurrency,
                                            std::stop_token stop) {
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
    std::vector<VideoDupCandidate> candidates;
    for (const auto& c : made)
        if (c) candidates.push_back(*c);
    return candidates;
}

VideoContentMatcher::GroupingOptions groupingOptions(VideoFingerprintSession& session, const PathIndex& byPath,
                                                     int concurrency, const VideoProgressHandler& onProgress,
                                                     AnalysisMeter& meter) {
    VideoContentMatcher::GroupingOptions options;
    options.concurrency = concurrency;
    options.useScreening = true;
    options.segments = segments(session, byPath);
    if (onProgress) {
        auto& cb = options.callbacks;
        VideoContentMatcher::reportPassesTo(cb, meter);
        cb.onSegmentMatchProgress = [&onProgress](int done, int total) {
            const double fraction = total > 0 ? static_cast<double>(done) / total : 0.0;
            onProgress({FolderVideoProgress::Phase::comparing, done, total, fraction});
        };
    }
    return options;
}

// Turns the matcher's groups back into groups of the folder's files.
class FolderGroupMaker {
public:
    FolderGroupMaker(const VideoFiles& files, const std::vector<VideoDupCandidate>& candidates) : files_(files) {
        for (const auto& c : candidates) durationOf_.emplace(c.localIdentifier, c.duration);
    }

    // An exact group no match took in, with its keeper's duration.
    FolderDupGroup exact(const FolderDupGroup& g) const {
        auto kept = g;
        kept.videoDurations = durationsOf({g.keeper.url});
        return kept;
    }

    // None when the matched group's keeper is not a file of the folder.
    std::optional<FolderDupGroup> matched(const VideoDuplicateGroup& g) const {
        if (g.members.empty()) return std::nullopt;
        const auto keeper = files_.byPath.find(g.members.front().localIdentifier);
        if (keeper == files_.byPath.end()) return std::nullopt;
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
        FolderDupGroup group(*keeper->second, removable, true, std::move(segments), durationsOf(ids));
        // The copies of an exact group the match took in stay marked as
        // identical; their keeper (the one the matcher saw) stays.
        for (const auto& id : ids) {
            const auto e = files_.exactByKeeper.find(id);
            if (e == files_.exactByKeeper.end()) continue;
            for (const auto& copy : e->second->removable())
                if (copy.url != group.keeper.url) group.exactCopyURLs.insert(copy.url);
        }
        return group;
    }

private:
    // The files a candidate stands for: its exact group's, else itself.
    std::vector<FolderMediaFile> filesOf(const std::string& id) const {
        std::vector<FolderMediaFile> out;
        if (const auto e = files_.exactByKeeper.find(id); e != files_.exactByKeeper.end()) return e->second->members;
        if (const auto p = files_.byPath.find(id); p != files_.byPath.end()) out.push_back(*p->second);
        return out;
    }

    std::map<std::string, double> durationsOf(const std::vector<std::string>& ids) const {
        std::map<std::string, double> out;
        for (const auto& id : ids) {
            const auto d = durationOf_.find(id);
            if (d == durationOf_.end()) continue;
            for (const auto& f : filesOf(id)) out.emplace(f.url, d->second);
        }
        return out;
    }

    const VideoFiles& files_;
    std::unordered_map<std::string, double> durationOf_;
};
}  // namespace

std::vector<FolderDupGroup> videoDuplicateGroups(const FolderInventory& inventory,
                                                 const std::vector<FolderDupGroup>& exactGroups,
                                                 const std::optional<VideoFingerprintStore>& store, int concurrency,
                                                 const VideoProgressHandler& onProgress, std::stop_token stop) {
    const VideoFiles files = videoFiles(inventory, exactGroups);
    const std::vector<VideoDupCandidate> candidates = candidatesOf(files.analysed, concurrency, stop);
    if (stop.stop_requested()) return {};

    VideoFingerprintSession session(store, "folder");
    AnalysisMeter meter(onProgress);
    const auto options = groupingOptions(session, files.byPath, concurrency, onProgress, meter);
    const auto matched = VideoContentMatcher::groups(
        candidates, options, fingerprints(session, files.byPath, onProgress ? &meter : nullptr), stop);
    if (stop.stop_requested()) return {};

    std::unordered_set<std::string> grouped;
    for (const auto& g : matched)
        for (const auto& m : g.members) grouped.insert(m.localIdentifier);
    const FolderGroupMaker maker(files, candidates);
    std::vector<FolderDupGroup> out;
    for (const auto& g : exactGroups)
        if (!grouped.contains(g.keeper.url)) out.push_back(maker.exact(g));
    for (const auto& g : matched)
        if (auto group = maker.matched(g)) out.push_back(std::move(*group));
    std::ranges::stable_sort(out, {}, [](const FolderDupGroup& g) -> const std::string& { return g.keeper.url; });
    return out;
}

}  // namespace tessary::FolderScanEngine
