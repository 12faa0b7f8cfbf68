#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/photos/FeaturePrintService.h"
#include "core/photos/FeatureStore.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoModels.h"
#include "core/photos/SceneMatch.h"
#include "core/photos/SimilarityClusterer.h"

namespace tessary {

struct PhotoScanConfig {
    double blurVarianceThreshold = 30.0;
    float similarityThreshold = 0.35f;
    double similarWindowSeconds = 30.0;
    // A pair the print finds close joins a similar group only when its local
    // features agree on one scene; off only to measure what the check costs.
    bool confirmSameScene = true;
    std::int64_t compressibleMinBytes = 3'000'000;
    bool skipFavorites = true;
    bool skipDepthEffect = true;
};

// Why a scan returned no categories.
enum class PhotoScanStop { cancelled, alreadyRunning };

// Sorts the photos of a library into exact duplicates, similar shots,
// screenshots, blurry photos, Live Photos and photos worth re-encoding. One
// engine per scan: the caller creates it with the library, a store and the
// configuration and calls scan() on a background thread; progress texts come
// on that thread. Photos are decoded and measured on the shared work pool,
// so the library's thumbnail() is called from several threads at once. The
// stop token is polled before each photo is hashed or
// analysed; a cancelled scan saves what it analysed and returns
// PhotoScanStop::cancelled. A second scan() on the same engine while one
// runs is refused.
class PhotoScanEngine {
public:
    using Progress = std::function<void(const std::string& text)>;

    PhotoScanEngine(PhotoLibraryProviding& library, FeatureStore& store, PhotoScanConfig config = {});

    [[nodiscard]] std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> scan(const Progress& onProgress,
                                                                                      std::stop_token stop = {});

private:
    using RefMap = std::map<std::string, const PhotoAssetRef*>;
    using Groups = std::vector<std::vector<std::string>>;
    // Blur scores and feature prints by local identifier.
    struct Analysis {
        std::map<std::string, double> scores;
        std::map<std::string, FeaturePrint> prints;
    };

    // Blur scores (none for exact copies, which share their pixels) steer
    // the keeper away from a blurred member.
    PhotoCluster buildCluster(const std::vector<std::string>& ids, const RefMap& byID,
                              const std::map<std::string, double>& scores) const;
    std::vector<PhotoCluster> claimClusters(const Groups& groups, const RefMap& byID, std::set<std::string>& claimed,
                                            const std::map<std::string, double>& scores = {}) const;
    Groups exactDuplicateGroups(const std::vector<PhotoAssetRef>& refs, const RefMap& byID, std::stop_token stop);
    std::optional<Analysis> analyseUnclaimed(const std::vector<PhotoAssetRef>& refs,
                                             const std::set<std::string>& claimed, std::stop_token stop);
    // A photo's score and print, measured from one decode.
    struct Measured {
        double score = 0;
        std::optional<FeaturePrint> print;
    };
    bool takeStored(const PhotoAssetRef& ref, Analysis& into);
    std::optional<Measured> measure(const PhotoAssetRef& ref) const;
    void keep(const PhotoAssetRef& ref, Measured measured, Analysis& into);
    using SceneFeatures = std::map<std::string, std::optional<SceneMatch::Features>>;
    SceneFeatures sceneFeatures(const std::set<std::string>& ids) const;
    std::map<std::string, bool> judgeClosePairs(const std::vector<SimItem>& items,
                                                std::map<std::string, std::string>& revisions,
                                                const SimilarityClusterer::Distance& distance,
                                                SceneVerdicts& verdicts) const;
    Groups similarGroups(const std::vector<PhotoAssetRef>& refs, const std::set<std::string>& claimed,
                         const std::map<std::string, FeaturePrint>& prints) const;
    std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> run(const Progress& onProgress,
                                                                       std::stop_token stop);

    PhotoLibraryProviding& library_;
    FeatureStore& store_;
    PhotoScanConfig config_;
    std::atomic<bool> running_{false};
};

}  // namespace tessary
