#include "core/history/DiskScanHistoryStore.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "platform/AtomicFile.h"
#include "platform/Sha256.h"

namespace tessary {
namespace {

// One record holds a whole scan's findings, as large as a scan snapshot may
// be; the older single file held many of them.
constexpr std::size_t kMaxRecordBytes = 512u << 20;
constexpr std::size_t kMaxLegacyBytes = 512u << 20;

// Record files: the folder's entries whose extension is exactly "json".
std::expected<std::vector<std::filesystem::path>, HistoryError> listRecordFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return out;
        return std::unexpected(HistoryError{HistoryError::Kind::unreadable, folder, ec.message()});
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".json") out.push_back(it->path());
    }
    if (ec) return std::unexpected(HistoryError{HistoryError::Kind::unreadable, folder, ec.message()});
    return out;
}

// What one read pass over the history found.
struct Scan {
    // Records by id in the order they were met; a later one with the same id
    // replaces the earlier in place.
    std::vector<DiskScanRecord> records;
    std::map<std::string, std::size_t, std::less<>> index;
    // Record file -> the id it holds, for the files that read.
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    std::vector<std::filesystem::path> damagedFiles;
    std::optional<HistoryError> firstProblem;  // an unreadable file or a bad legacy file

    void insert(DiskScanRecord r) {
        if (auto it = index.find(r.id); it != index.end()) {
            records[it->second] = std::move(r);
        } else {
            index.emplace(r.id, records.size());
            records.push_back(std::move(r));
        }
    }
};

std::expected<DiskScanRecord, HistoryError> readRecordFile(const std::filesystem::path& p) {
    auto bytes = AtomicFile::read(p, kMaxRecordBytes);
    // Larger than any record: not one, so it is set aside like a damaged one.
    if (!bytes && bytes.error().code == EFBIG)
        return std::unexpected(HistoryError{HistoryError::Kind::damaged, p, bytes.error().describe()});
    if (!bytes) return std::unexpected(HistoryError{HistoryError::Kind::unreadable, p, bytes.error().describe()});
    auto r = Json::parse<DiskScanRecord>(*bytes);
    if (!r) return std::unexpected(HistoryError{HistoryError::Kind::damaged, p, r.error().message});
    return std::move(*r);
}

// Reads the legacy file and every record file. Strict mode stops at the
// first problem; tolerant mode notes it and carries on with what reads.
std::expected<Scan, HistoryError> scanHistory(const DiskScanHistoryStore& store, bool tolerant) {
    Scan scan;
    auto note = [&](HistoryError e) -> bool {
        if (!tolerant) return false;
        if (!scan.firstProblem) scan.firstProblem = std::move(e);
        return true;
    };

    auto legacy = AtomicFile::read(store.url(), kMaxLegacyBytes);
    if (legacy) {
        auto records = Json::parse<std::vector<DiskScanRecord>>(*legacy);
        if (records) {
            for (auto& r : *records) scan.insert(std::move(r));
        } else {
            HistoryError e{HistoryError::Kind::damaged, store.url(), records.error().message};
            if (!note(e)) return std::unexpected(e);
        }
    } else if (legacy.error().code != ENOENT) {
        HistoryError e{HistoryError::Kind::unreadable, store.url(), legacy.error().describe()};
        if (!note(e)) return std::unexpected(e);
    }

    auto files = listRecordFiles(store.recordsFolder());
    if (!files) return std::unexpected(files.error());
    for (const auto& p : *files) {
        auto r = readRecordFile(p);
        if (!r) {
            if (!tolerant) return std::unexpected(r.error());
            if (r.error().kind == HistoryError::Kind::damaged) {
                scan.damagedFiles.push_back(p);
            } else {
                note(r.error());
            }
            continue;
        }
        scan.files.emplace_back(p, r->id);
        scan.insert(std::move(*r));
    }
    return scan;
}

// Newest first; undated records sort as the earliest time, so they come
// last.
std::vector<DiskScanRecord> newest(std::vector<DiskScanRecord> records) {
    std::stable_sort(records.begin(), records.end(), [](const DiskScanRecord& a, const DiskScanRecord& b) {
        const auto da = a.date(), db = b.date();
        if (!db) return da.has_value();
        if (!da) return false;
        return *da > *db;
    });
    if (records.size() > DiskScanHistoryStore::cap) records.resize(DiskScanHistoryStore::cap);
    return records;
}

}  // namespace

std::string DiskScanHistoryStore::recordFileName(std::string_view id) { return Sha256::hex(id) + ".json"; }

std::expected<std::vector<DiskScanRecord>, HistoryError> DiskScanHistoryStore::readRecords() const {
    auto scan = scanHistory(*this, false);
    if (!scan) return std::unexpected(scan.error());
    return newest(std::move(scan->records));
}

std::vector<DiskScanRecord> DiskScanHistoryStore::load() const {
    auto records = readRecords();
    return records ? std::move(*records) : std::vector<DiskScanRecord>{};
}

std::expected<DiskScanHistoryStore::UpsertOutcome, HistoryError> DiskScanHistoryStore::upsert(
    const DiskScanRecord& record) const {
    const auto target = recordURL(record.id);
    std::string text;
    try {
        const Json::Value doc = Json::write(record);
        if (!Json::allNumbersFinite(doc))
            return std::unexpected(HistoryError{HistoryError::Kind::encodingFailed, target, "a number is not finite"});
        text = Json::dump(doc);
    } catch (const std::exception& e) {
        return std::unexpected(HistoryError{HistoryError::Kind::encodingFailed, target, e.what()});
    }

    std::error_code ec;
    std::filesystem::create_directories(recordsFolder(), ec);
    if (ec) return std::unexpected(HistoryError{HistoryError::Kind::writeFailed, recordsFolder(), ec.message()});
    if (auto w = AtomicFile::write(target, text, {.privateMode = true}); !w)
        return std::unexpected(HistoryError{HistoryError::Kind::writeFailed, target, w.error().describe()});
    if (::chmod(target.c_str(), 0600) != 0)
        return std::unexpected(HistoryError{HistoryError::Kind::writeFailed, target, "cannot make the file private"});

    auto scan = scanHistory(*this, true);
    if (!scan) return std::unexpected(scan.error());

    UpsertOutcome outcome;
    for (const auto& p : scan->damagedFiles) {
        auto aside = p;
        aside += ".damaged";
        std::filesystem::rename(p, aside, ec);
        if (!ec) outcome.setAside.push_back(aside);
    }

    const auto kept = newest(std::move(scan->records));
    std::set<std::string, std::less<>> keptIDs;
    for (const auto& r : kept) keptIDs.insert(r.id);
    for (const auto& [path, id] : scan->files) {
        // A failed deletion is left for a later upsert.
        if (!keptIDs.contains(id)) std::filesystem::remove(path, ec);
    }

    if (scan->firstProblem) return std::unexpected(*scan->firstProblem);
    for (const auto& r : kept) outcome.summaries.push_back(DiskScanSummary::from(r));
    return outcome;
}

}  // namespace tessary
