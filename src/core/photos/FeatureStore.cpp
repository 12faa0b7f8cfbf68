/*
 * Keeps two maps in memory, one of analysis results and one of original hashes, each mirrored by
 * its own JSON file. The constructor loads both; lookups then answer from memory, and only when
 * the stamp stored with an entry (a modification date or a revision string) equals the asset's
 * present one. Puts change the map and raise that map's dirty flag, nothing more, so new results
 * reach the disk only through a later save().
 */
#include "core/photos/FeatureStore.h"

#include <bit>
#include <cmath>
#include <optional>
#include <system_error>

#include "platform/AtomicFile.h"

namespace tessary {
namespace {

// 512 MiB; the unsigned result, 536,870,912, still fits in 32 bits.
constexpr std::size_t kMaxFileBytes = 512u << 20;

// Strict reading: any entry with a missing or mistyped required field makes
// the whole file unreadable, so no half-valid map is ever used.
template <typename T, typename Decode>
std::map<std::string, T> loadEntries(const std::filesystem::path& file, Decode decode) {
    std::map<std::string, T> out;
    auto text = AtomicFile::read(file, kMaxFileBytes);
    // A failed read, such as on a first run, gives an empty map instead of an error.
    if (!text) return out;
    const auto parsed = Json::parseText(*text);
    if (!parsed || !parsed->is_object()) return {};
    const Json::Value& doc = *parsed;
    for (const auto& [id, v] : doc.items()) {
        if (!v.is_object()) return {};
        std::optional<T> entry = decode(v);
        if (!entry) return {};
        out.emplace(id, std::move(*entry));
    }
    return out;
}

std::map<std::string, PhotoAnalysisEntry> loadAnalysis(const std::filesystem::path& file) {
    return loadEntries<PhotoAnalysisEntry>(file, [](const Json::Value& v) -> std::optional<PhotoAnalysisEntry> {
        auto date = v.find("modificationDate");
        auto score = v.find("laplacianVariance");
        if (date == v.end() || !date->is_number() || score == v.end() || !score->is_number()) return std::nullopt;
        auto when = Json::dateFromReferenceSeconds(date->get<double>());
        if (!when || !std::isfinite(score->get<double>())) return std::nullopt;
        PhotoAnalysisEntry e{*when, score->get<double>(), std::nullopt};
        // The print is optional: absent or null loads as none, while another type rejects the file
        // like a bad required field.
        if (auto p = v.find("featurePrintBase64"); p != v.end() && !p->is_null()) {
            if (!p->is_string()) return std::nullopt;
            e.featurePrintBase64 = p->get<std::string>();
        }
        return e;
    });
}

std::map<std::string, FeatureStore::OriginalHash> loadHashes(const std::filesystem::path& file) {
    using Hash = FeatureStore::OriginalHash;
    return loadEntries<Hash>(file, [](const Json::Value& v) -> std::optional<Hash> {
        auto rev = v.find("revision");
        auto sha = v.find("sha256");
        if (rev == v.end() || !rev->is_string() || sha == v.end() || !sha->is_string()) return std::nullopt;
        return Hash{rev->get<std::string>(), sha->get<std::string>()};
    });
}

bool writeJson(const std::filesystem::path& file, const Json::Value& doc) {
    return AtomicFile::write(file, doc.dump(), {.privateMode = true, .createParents = true}).has_value();
}

}  // namespace

std::filesystem::path FeatureStore::defaultDirectory(const Environment& env) {
    auto dir = env.dataHome / "Tessary";
    std::error_code ec;
    // The error_code overload keeps a failed creation from throwing.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// The paths are set in the initializer list because both loads below read them. Loading leaves the
// dirty flags false, so a save() without any put writes nothing.
FeatureStore::FeatureStore(std::filesystem::path directory)
    : fileURL_(directory / "photo-analysis.json"), hashesURL_(directory / "photo-original-hashes-v1.json") {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    cache_ = loadAnalysis(fileURL_);
    hashes_ = loadHashes(hashesURL_);
}

std::optional<PhotoAnalysisEntry> FeatureStore::entry(const std::string& localIdentifier, Date modifiedAt) const {
    auto it = cache_.find(localIdentifier);
    // The dates must match exactly. A stale entry is not erased here; it stays in the map, and in
    // the file, until a put for the same identifier replaces it.
    if (it == cache_.end() || it->second.modificationDate != modifiedAt) return std::nullopt;
    return it->second;
}

void FeatureStore::put(const std::string& localIdentifier, PhotoAnalysisEntry entry) {
    cache_[localIdentifier] = std::move(entry);
    analysisDirty_ = true;
}

std::optional<std::string> FeatureStore::originalHashRevision(const PhotoAssetRef& ref) {
    if (!ref.modificationDate || ref.byteSize <= 0 || ref.pixelWidth <= 0 || ref.pixelHeight <= 0) return std::nullopt;
    const double seconds = Json::secondsSinceReference(*ref.modificationDate);
    if (!std::isfinite(seconds)) return std::nullopt;
    // The date goes in as the bit pattern of its double, since decimal text from to_string would
    // round away differences below a microsecond. One second after the reference date, 2000 bytes
    // and 100 x 50 pixels give "4607182418800017408|2000|100|50".
    return std::to_string(std::bit_cast<std::uint64_t>(seconds)) + "|" + std::to_string(ref.byteSize) + "|" +
           std::to_string(ref.pixelWidth) + "|" + std::to_string(ref.pixelHeight);
}

std::optional<std::string> FeatureStore::originalHash(const PhotoAssetRef& ref) const {
    auto revision = originalHashRevision(ref);
    if (!revision) return std::nullopt;
    auto it = hashes_.find(ref.localIdentifier);
    if (it == hashes_.end() || it->second.revision != *revision) return std::nullopt;
    return it->second.sha256;
}

void FeatureStore::putOriginalHash(const std::string& sha256, const PhotoAssetRef& ref) {
    auto revision = originalHashRevision(ref);
    // An asset without a revision is not stored, as originalHash could never match it again.
    if (sha256.empty() || !revision) return;
    hashes_[ref.localIdentifier] = OriginalHash{*revision, sha256};
    hashesDirty_ = true;
}

void FeatureStore::save() {
    if (analysisDirty_) {
        Json::Value doc = Json::Value::object();
        for (const auto& [id, e] : cache_) {
            Json::Value v = {{"modificationDate", Json::secondsSinceReference(e.modificationDate)},
                             {"laplacianVariance", e.laplacianVariance}};
            if (e.featurePrintBase64) v["featurePrintBase64"] = *e.featurePrintBase64;
            doc[id] = std::move(v);
        }
        // The flag drops only after a successful write, so a failed one is tried again at the next
        // save(); the two files succeed or fail independently.
        if (writeJson(fileURL_, doc)) analysisDirty_ = false;
    }
    if (hashesDirty_) {
        Json::Value doc = Json::Value::object();
        for (const auto& [id, h] : hashes_) doc[id] = {{"revision", h.revision}, {"sha256", h.sha256}};
        if (writeJson(hashesURL_, doc)) hashesDirty_ = false;
    }
}

}  // namespace tessary
