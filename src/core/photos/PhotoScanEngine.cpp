#include "core/photos/PhotoScanEngine.h"

#include <algorithm>
#include <memory>
#include <set>

#include "core/i18n/Localization.h"
#include "core/photos/BlurAnalyzer.h"
#include "core/photos/DuplicateFinder.h"
#include "core/photos/PhotoKeeper.h"
#include "core/photos/PhotoLibraryFiles.h"
#include "core/photos/SceneMatch.h"
#include "core/photos/SimilarityClusterer.h"
#include "core/support/ClampedSum.h"
#include "core/support/Dates.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/CrashReporter.h"
#include "platform/TaskFailure.h"
#include "platform/WorkPool.h"
#include "platform/image/ImageCodec.h"

namespace tessary {
namespace {

constexpr int kThumbnailPixels = 512;
// v2: pairs of plain pictures, all refused before, are judged again.
constexpr const char* kSceneVerdictsFile = "photo-scene-pairs-v2.json";

struct RunningFlag {
    std::atomic<bool>& flag;
    ~RunningFlag() { flag.store(false); }
};

// The categories of one scan before they become results.
struct Findings {
    std::vector<PhotoCluster> exact;
    std::vector<PhotoCluster> similar;
    std::vector<PhotoAsset> screenshots;
    std::vector<PhotoAsset> blurry;
    std::vector<PhotoAsset> live;
    std::vector<PhotoAsset> compressible;
};

// The screenshots no group has taken; they are claimed in turn.
std::vector<PhotoAsset> claimScreenshots(const std::vector<const PhotoAssetRef*>& screenshots,
                                         std::set<std::string>& claimed) {
    std::vector<PhotoAsset> shots;
    for (const auto* r : screenshots) {
        if (claimed.contains(r->localIdentifier)) continue;
        shots.push_back(makePhotoAsset(*r));
    }
    for (const auto& a : shots) claimed.insert(a.localIdentifier);
    return shots;
}

// A re-encode keeps one opaque picture: a GIF's or PNG's animation, a PNG's,
// WebP's or TIFF's transparency and a TIFF's further pages would be lost with
// the original, so those formats are never offered for compression.
bool reencodeKeepsWhatItShows(const PhotoAssetRef& r) {
    if (!r.originalFilename) return true;
    const std::string ext = PhotoLibraryFiles::extensionOf(*r.originalFilename);
    return ext != "gif" && ext != "png" && ext != "webp" && ext != "tif" && ext != "tiff";
}

// The blurry photos no group or screenshot list has claimed, and the Live
// Photos and photos worth re-encoding, which may also be in another list.
void collectSingles(const std::vector<PhotoAssetRef>& refs, const std::set<std::string>& claimed,
                    const std::map<std::string, double>& scores, const PhotoScanConfig& config, Findings& found) {
    for (const auto& r : refs) {
        auto s = scores.find(r.localIdentifier);
        if (!claimed.contains(r.localIdentifier) && s != scores.end() && s->second < config.blurVarianceThreshold)
            found.blurry.push_back(makePhotoAsset(r));
    }
    for (const auto& r : refs)
        if (r.isLivePhoto) found.live.push_back(makePhotoAsset(r));
    // A picture larger than the encoder takes would only be refused by the
    // re-encode; it is not offered.
    for (const auto& r : refs)
        if (!r.isLivePhoto && !r.isReplacement && reencodeKeepsWhatItShows(r) &&
            r.byteSize >= config.compressibleMinBytes &&
            static_cast<long long>(r.pixelWidth) * r.pixelHeight <= ImageCodec::kMaxEncodePixels)
            found.compressible.push_back(makePhotoAsset(r));
}

// The non-empty categories, in the order the screens list them.
std::vector<PhotoCategoryResult> categoryResults(Findings& found) {
    std::vector<PhotoCategoryResult> results;
    auto addClusters = [&](PhotoFindingKind kind, std::vector<PhotoCluster>& clusters) {
        if (!clusters.empty()) results.push_back({kind, std::move(clusters), {}, {}, PhotoAction::deleteAssets()});
    };
    auto addItems = [&](PhotoFindingKind kind, std::vector<PhotoAsset>& list, PhotoAction action) {
        if (!list.empty()) results.push_back({kind, {}, std::move(list), {}, std::move(action)});
    };
    addClusters(PhotoFindingKind::exactDuplicate, found.exact);
    addClusters(PhotoFindingKind::similar, found.similar);
    addItems(PhotoFindingKind::screenshot, found.screenshots, PhotoAction::deleteAssets());
    addItems(PhotoFindingKind::blurry, found.blurry, PhotoAction::deleteAssets());
    addItems(PhotoFindingKind::liveSlimmable, found.live, PhotoAction::convertLiveToStill());
    addItems(PhotoFindingKind::compressible, found.compressible, PhotoAction::recompress(PhotoQuality::high));
    return results;
}

// Two pictures show one scene when their keypoints agree on one geometric
// fit; two plain ones (too few keypoints to judge) when their prints are far
// closer than the grouping asks and their colours agree, and never without
// a print distance.
// A photo (or a pair) whose analysis stopped by an error, left out.
void leftOutOfAnalysis(const std::string& what, const std::string& reason) {
    SystemLog::sink()(LogLevel::error, "Photos", "Left out of the photo analysis: " + what + ": " + reason);
}

bool sameSceneOf(const SceneMatch::Features& a, const SceneMatch::Features& b, std::optional<float> printDistance) {
    if (a.plain() && b.plain()) return printDistance && SceneMatch::samePlainScene(a, b, *printDistance);
    return SceneMatch::sameScene(a, b);
}

}  // namespace

PhotoScanEngine::PhotoScanEngine(PhotoLibraryProviding& library, FeatureStore& store, PhotoScanConfig config)
    : library_(library), store_(store), config_(config) {}

std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> PhotoScanEngine::scan(const Progress& onProgress,
                                                                                     std::stop_token stop) {
    bool idle = false;
    if (!running_.compare_exchange_strong(idle, true)) return std::unexpected(PhotoScanStop::alreadyRunning);
    RunningFlag guard{running_};
    return run(onProgress, stop);
}

PhotoCluster PhotoScanEngine::buildCluster(const std::vector<std::string>& ids, const RefMap& byID,
                                           const std::map<std::string, double>& scores) const {
    PhotoCluster c;
    for (const auto& id : ids)
        if (auto it = byID.find(id); it != byID.end()) c.members.push_back(makePhotoAsset(*it->second));
    if (c.members.empty()) return c;
    const PhotoAsset* keep = PhotoKeeper::choose(c.members, scores, config_.blurVarianceThreshold);
    c.recommendedKeepID = keep->localIdentifier;
    for (const auto& m : c.members)
        if (&m != keep) c.reclaimableBytes = clampedSum(c.reclaimableBytes, m.byteSize);
    auto sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& id : sorted) c.id += (c.id.empty() ? "" : "|") + id;
    return c;
}

std::vector<PhotoCluster> PhotoScanEngine::claimClusters(const Groups& groups, const RefMap& byID,
                                                         std::set<std::string>& claimed,
                                                         const std::map<std::string, double>& scores) const {
    std::vector<PhotoCluster> clusters;
    for (const auto& g : groups) {
        clusters.push_back(buildCluster(g, byID, scores));
        claimed.insert(g.begin(), g.end());
    }
    return clusters;
}

// Hashes the originals, reusing the hashes the store holds; a stop request
// leaves the remaining photos unhashed.
PhotoScanEngine::Groups PhotoScanEngine::exactDuplicateGroups(const std::vector<PhotoAssetRef>& refs,
                                                              const RefMap& byID, std::stop_token stop) {
    std::vector<DupCandidate> candidates;
    for (const auto& r : refs) candidates.push_back({r.localIdentifier, r.pixelWidth, r.pixelHeight, r.byteSize});
    return DuplicateFinder::findExactDuplicates(candidates, [&](const std::string& id) -> std::optional<std::string> {
        if (stop.stop_requested()) return std::nullopt;
        auto it = byID.find(id);
        if (it == byID.end()) return std::nullopt;
        if (auto cached = store_.originalHash(*it->second)) return cached;
        auto digest = library_.sha256OfOriginal(id);
        if (digest) store_.putOriginalHash(*digest, *it->second);
        return digest;
    });
}

// Scores and prints every photo no group has claimed; none when stopped.
// The photos the store does not know are decoded and measured on the work
// pool, each once; their results are kept (and stored) in library order.
std::optional<PhotoScanEngine::Analysis> PhotoScanEngine::analyseUnclaimed(const std::vector<PhotoAssetRef>& refs,
                                                                           const std::set<std::string>& claimed,
                                                                           std::stop_token stop) {
    Analysis analysis;
    std::vector<const PhotoAssetRef*> pending;
    for (const auto& r : refs) {
        if (claimed.contains(r.localIdentifier)) continue;
        if (stop.stop_requested()) return std::nullopt;
        if (!takeStored(r, analysis)) pending.push_back(&r);
    }
    std::vector<std::optional<Measured>> measured(pending.size());
    WorkPool::shared().parallelFor(
        pending.size(),
        [&](std::size_t i) {
            // A photo whose analysis stops by an error is left out of the
            // similar and blurry findings; the others are still analysed.
            try {
                measured[i] = measure(*pending[i]);
            } catch (...) {
                leftOutOfAnalysis(pending[i]->localIdentifier, TaskFailure::currentReason());
            }
        },
        0, stop);
    // Also when stopped: what was measured is kept for the next scan.
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (measured[i]) keep(*pending[i], std::move(*measured[i]), analysis);
    if (stop.stop_requested()) return std::nullopt;
    return analysis;
}

// The stored analysis of a photo unchanged since; false when there is none.
bool PhotoScanEngine::takeStored(const PhotoAssetRef& r, Analysis& into) {
    const Date key = r.modificationDate.value_or(Dates::distantPast());
    const auto e = store_.entry(r.localIdentifier, key);
    if (!e) return false;
    // A stored print of another descriptor version (or damaged text) is a
    // miss: the photo is analysed again.
    std::optional<FeaturePrint> print;
    if (e->featurePrintBase64) print = decodeFeaturePrint(*e->featurePrintBase64);
    if (e->featurePrintBase64 && !print) return false;
    into.scores[r.localIdentifier] = e->laplacianVariance;
    if (print) into.prints[r.localIdentifier] = std::move(*print);
    return true;
}

// Decodes the photo once, at the size sharpness is judged at, and makes its
// print from a smaller copy of that decode (the size it has always been made
// from); none when the photo cannot be decoded. Any thread.
std::optional<PhotoScanEngine::Measured> PhotoScanEngine::measure(const PhotoAssetRef& r) const {
    auto thumb = library_.thumbnail(r.localIdentifier, BlurAnalyzer::kWorkingSide);
    if (!thumb) return std::nullopt;
    return Measured{BlurAnalyzer::sharpness(*thumb),
                    FeaturePrintService::featurePrint(ImageCodec::fit(*thumb, kThumbnailPixels))};
}

void PhotoScanEngine::keep(const PhotoAssetRef& r, Measured measured, Analysis& into) {
    into.scores[r.localIdentifier] = measured.score;
    std::optional<std::string> text;
    if (measured.print) {
        text = encodeFeaturePrint(*measured.print);
        into.prints[r.localIdentifier] = std::move(*measured.print);
    }
    store_.put(r.localIdentifier,
               PhotoAnalysisEntry{r.modificationDate.value_or(Dates::distantPast()), measured.score, std::move(text)});
}

// The local features of the photos the scene check needs, each decoded
// once at the size the check works at, on the work pool; none for a photo
// that cannot be decoded.
PhotoScanEngine::SceneFeatures PhotoScanEngine::sceneFeatures(const std::set<std::string>& ids) const {
    const std::vector<std::string> order(ids.begin(), ids.end());
    std::vector<std::optional<SceneMatch::Features>> made(order.size());
    WorkPool::shared().parallelFor(order.size(), [&](std::size_t i) {
        try {
            if (auto image = library_.thumbnail(order[i], SceneMatch::kLargestSide))
                made[i] = SceneMatch::features(*image);
        } catch (...) {
            leftOutOfAnalysis(order[i], TaskFailure::currentReason());
        }
    });
    SceneFeatures features;
    for (std::size_t i = 0; i < order.size(); ++i) features.emplace(order[i], std::move(made[i]));
    return features;
}

// Judges every pair the print finds close that no kept verdict judges: the
// photos in them are decoded once each and their local features made on
// the work pool, then the pairs are judged there too. Every close pair gets
// a verdict, also one the grouping will not ask about (its two photos joined
// through others), so that a rescan of unchanged photos decodes none. The
// new verdicts, by pair.
std::map<std::string, bool> PhotoScanEngine::judgeClosePairs(const std::vector<SimItem>& items,
                                                             std::map<std::string, std::string>& revisions,
                                                             const SimilarityClusterer::Distance& distance,
                                                             SceneVerdicts& verdicts) const {
    std::vector<std::pair<std::string, std::string>> unjudged;
    std::set<std::string> ids;
    for (auto& pair :
         SimilarityClusterer::closePairs(items, config_.similarWindowSeconds, config_.similarityThreshold, distance)) {
        const auto& [a, b] = pair;
        if (verdicts.find(SceneVerdicts::key(a, revisions[a], b, revisions[b]))) continue;
        ids.insert(a);
        ids.insert(b);
        unjudged.push_back(std::move(pair));
    }
    const SceneFeatures features = sceneFeatures(ids);
    // 1: one scene, 0: not, -1: the check stopped by an error (not joined,
    // and not remembered: the next scan tries it again).
    std::vector<signed char> same(unjudged.size(), 0);
    WorkPool::shared().parallelFor(unjudged.size(), [&](std::size_t i) {
        const auto& [a, b] = unjudged[i];
        const auto& fa = features.at(a);
        const auto& fb = features.at(b);
        try {
            same[i] = fa && fb && sameSceneOf(*fa, *fb, distance(a, b)) ? 1 : 0;
        } catch (...) {
            same[i] = -1;
            leftOutOfAnalysis(a + " / " + b, TaskFailure::currentReason());
        }
    });
    std::map<std::string, bool> judged;
    for (std::size_t i = 0; i < unjudged.size(); ++i) {
        const auto& [a, b] = unjudged[i];
        if (same[i] < 0) continue;
        const std::string key = SceneVerdicts::key(a, revisions[a], b, revisions[b]);
        verdicts.put(key, same[i] != 0);
        judged.emplace(key, same[i] != 0);
    }
    return judged;
}

PhotoScanEngine::Groups PhotoScanEngine::similarGroups(const std::vector<PhotoAssetRef>& refs,
                                                       const std::set<std::string>& claimed,
                                                       const std::map<std::string, FeaturePrint>& prints) const {
    std::vector<SimItem> items;
    for (const auto& r : refs)
        if (!claimed.contains(r.localIdentifier)) items.push_back({r.localIdentifier, r.creationDate});
    // The print finds candidates; a pair joins only when its local features
    // agree on one scene, so that photos alike only in colour and layout do
    // not chain into one group. Verdicts are kept for unchanged photos.
    std::map<std::string, std::string> revisions;
    for (const auto& r : refs) {
        revisions.emplace(r.localIdentifier,
                          r.modificationDate ? std::to_string(Json::secondsSinceReference(*r.modificationDate)) : "-");
    }
    SceneVerdicts verdicts(store_.fileURL().parent_path() / kSceneVerdictsFile);
    const SimilarityClusterer::Distance distance = [&](const std::string& a,
                                                       const std::string& b) -> std::optional<float> {
        auto pa = prints.find(a), pb = prints.find(b);
        if (pa == prints.end() || pb == prints.end()) return std::nullopt;
        return FeaturePrintService::distance(pa->second, pb->second);
    };
    SimilarityClusterer::Confirm confirm;
    std::map<std::string, bool> judged;
    if (config_.confirmSameScene) {
        judged = judgeClosePairs(items, revisions, distance, verdicts);
        confirm = [&](const std::string& a, const std::string& b) {
            const std::string key = SceneVerdicts::key(a, revisions[a], b, revisions[b]);
            if (const auto known = verdicts.find(key)) return *known;
            const auto fresh = judged.find(key);
            return fresh != judged.end() && fresh->second;
        };
    }
    auto groups = SimilarityClusterer::cluster(items, config_.similarWindowSeconds, config_.similarityThreshold,
                                               distance, confirm);
    verdicts.save();
    return groups;
}

std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> PhotoScanEngine::run(const Progress& onProgress,
                                                                                    std::stop_token stop) {
    auto report = [&](std::string_view key) {
        if (onProgress) onProgress(L(key));
    };
    std::vector<PhotoAssetRef> refs = library_.fetchAssets();
    std::erase_if(refs, [&](const PhotoAssetRef& r) {
        return (config_.skipFavorites && r.isFavorite) || (config_.skipDepthEffect && r.isDepthEffect);
    });
    auto span = CrashReporter::shared().beginSpan("photo.scan", "图库扫描");
    if (span) span->setTag("photos", CrashReporter::countBucket(static_cast<std::int64_t>(refs.size())));
    auto finishSpan = [&] {
        if (span) span->finish();
        span.reset();
    };

    RefMap byID;
    for (const auto& r : refs) byID.emplace(r.localIdentifier, &r);
    std::set<std::string> claimed;
    Findings found;

    report("photo.scan.screenshots");
    std::vector<const PhotoAssetRef*> screenshots;
    for (const auto& r : refs)
        if (r.isScreenshot) screenshots.push_back(&r);

    report("photo.scan.duplicates");
    const Groups exactGroups = exactDuplicateGroups(refs, byID, stop);
    if (stop.stop_requested()) {
        store_.save();
        finishSpan();
        return std::unexpected(PhotoScanStop::cancelled);
    }
    found.exact = claimClusters(exactGroups, byID, claimed);

    report("photo.scan.similar");
    const auto analysis = analyseUnclaimed(refs, claimed, stop);
    // Also when stopped: what was analysed so far is kept for the next scan.
    store_.save();
    if (!analysis) {
        finishSpan();
        return std::unexpected(PhotoScanStop::cancelled);
    }
    // The similar shots stopping by an error leave the exact duplicates,
    // screenshots and blurry photos found.
    try {
        found.similar = claimClusters(similarGroups(refs, claimed, analysis->prints), byID, claimed, analysis->scores);
    } catch (...) {
        leftOutOfAnalysis("the similar shots", TaskFailure::currentReason());
    }
    found.screenshots = claimScreenshots(screenshots, claimed);

    report("photo.scan.blurry");
    collectSingles(refs, claimed, analysis->scores, config_, found);
    auto results = categoryResults(found);
    report("photo.scan.done");
    finishSpan();
    return results;
}

}  // namespace tessary
