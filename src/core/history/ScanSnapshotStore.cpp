#include "core/history/ScanSnapshotStore.h"

#include "platform/AtomicFile.h"

namespace tessary {
namespace {

// Snapshots of very large scans reach a few tens of megabytes at most; the
// cap keeps a stray huge file from being read whole into memory.
constexpr std::size_t kMaxFileBytes = 512 * 1024 * 1024;

}  // namespace

ScanSnapshotStore ScanSnapshotStore::defaultStore(const Environment& env) {
    return {env.dataHome / TESSARY_BUNDLE_ID / "last-scan.json"};
}

void ScanSnapshotStore::save(const ScanSnapshot& snapshot) const {
    std::string data;
    try {
        data = Json::encode(snapshot);
    } catch (const std::exception&) {
        return;  // nothing is written rather than a partial document
    }
    auto written = AtomicFile::write(url, data, {.privateMode = false, .createParents = true});
    (void)written;  // a failed write leaves the previous file whole
}

void ScanSnapshotStore::save(const std::vector<ScanGroup>& groups, bool fdaGranted, Date now, bool quickScan,
                             std::optional<std::string> scanID) const {
    save(ScanSnapshot{groups, now, fdaGranted, quickScan, std::move(scanID)});
}

std::optional<ScanSnapshot> ScanSnapshotStore::load(Date now) const {
    auto text = AtomicFile::read(url, kMaxFileBytes);
    if (!text) return std::nullopt;
    auto decoded = Json::parse<ScanSnapshot>(*text);
    if (!decoded) return std::nullopt;
    if (now - decoded->takenAt >= freshness) return std::nullopt;
    return std::move(*decoded);
}

void ScanSnapshotStore::clear() const {
    std::error_code ec;
    std::filesystem::remove(url, ec);
}

}  // namespace tessary
