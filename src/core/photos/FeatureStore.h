#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/photos/PhotoLibraryProviding.h"
#include "core/support/Environment.h"
#include "core/support/Json.h"

namespace tessary {

struct PhotoAnalysisEntry {
    Date modificationDate;  // the distant past for an asset without one
    double laplacianVariance = 0;
    std::optional<std::string> featurePrintBase64;
    bool operator==(const PhotoAnalysisEntry&) const = default;
};

// The Photos scan's memory across runs: per asset, its sharpness score and
// feature print (valid for one modification date) and the SHA-256 of its
// original (valid for one revision: date, byte size and pixel size). Two
// JSON files in the store's folder, "photo-analysis.json" and
// "photo-original-hashes-v1.json", each written whole and atomically, only
// when it changed. One store per scan, used from that scan's thread only; no
// lock. Unreadable files count as empty.
class FeatureStore {
public:
    struct OriginalHash {
        std::string revision;
        std::string sha256;
        bool operator==(const OriginalHash&) const = default;
    };

    // "<data folder>/Tessary", created when missing (failure ignored).
    static std::filesystem::path defaultDirectory(const Environment& env);

    explicit FeatureStore(std::filesystem::path directory);

    std::optional<PhotoAnalysisEntry> entry(const std::string& localIdentifier, Date modifiedAt) const;
    void put(const std::string& localIdentifier, PhotoAnalysisEntry entry);
    std::optional<std::string> originalHash(const PhotoAssetRef& ref) const;
    void putOriginalHash(const std::string& sha256, const PhotoAssetRef& ref);
    void save();

    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::filesystem::path& hashesURL() const { return hashesURL_; }
    bool analysisDirty() const { return analysisDirty_; }
    bool hashesDirty() const { return hashesDirty_; }

    // "<date bits>|<bytes>|<width>|<height>", or none when the asset has no
    // finite modification date or a non-positive size.
    static std::optional<std::string> originalHashRevision(const PhotoAssetRef& ref);

private:
    std::filesystem::path fileURL_;
    std::filesystem::path hashesURL_;
    std::map<std::string, PhotoAnalysisEntry> cache_;
    std::map<std::string, OriginalHash> hashes_;
    bool analysisDirty_ = false;
    bool hashesDirty_ = false;
};

}  // namespace tessary
