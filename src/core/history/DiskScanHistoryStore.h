#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/DiskScanRecord.h"
#include "core/history/DiskScanSummary.h"
#include "core/history/HistoryError.h"

namespace tessary {

// The scan history: one JSON file per DiskScanRecord in the folder
// "scan-history-records" beside the AI report, merged with the records of
// the older single file "scan-history.json" (only ever read), keeping the
// newest 50.
//
// A value that names the legacy file; the records folder is its sibling.
// Synchronous, blocking file work on the caller's thread, no lock: only the
// scan persistence worker calls it, from its serial queue.
class DiskScanHistoryStore {
public:
    static constexpr std::size_t cap = 50;

    explicit DiskScanHistoryStore(std::filesystem::path url) : url_(std::move(url)) {}

    // The store whose files lie in `folder` (the folder of the AI report).
    static DiskScanHistoryStore inFolder(const std::filesystem::path& folder) {
        return DiskScanHistoryStore(folder / "scan-history.json");
    }

    const std::filesystem::path& url() const { return url_; }
    std::filesystem::path recordsFolder() const { return url_.parent_path() / "scan-history-records"; }

    // The file name of a record: the lower-case hex SHA-256 of the id's
    // UTF-8 bytes plus ".json", so that any id gives a safe, fixed-length
    // name.
    static std::string recordFileName(std::string_view id);
    std::filesystem::path recordURL(std::string_view id) const { return recordsFolder() / recordFileName(id); }

    // The history, newest first (undated records last), at most 50. Any file
    // that cannot be read or is not a valid record fails the whole read, so
    // that a damaged file is never silently dropped.
    [[nodiscard]] std::expected<std::vector<DiskScanRecord>, HistoryError> readRecords() const;

    // readRecords(), or an empty list on any failure.
    std::vector<DiskScanRecord> load() const;

    struct UpsertOutcome {
        std::vector<DiskScanSummary> summaries;  // newest first, at most 50
        // Damaged record files met on the way, each renamed to its name plus
        // ".damaged" (no longer listed, kept for diagnosis).
        std::vector<std::filesystem::path> setAside;
    };

    // Stores the record (replacing the file of a record with the same id,
    // mode 0600), then deletes every record file whose record is not among
    // the 50 newest of the merged history.
    //
    // The pruning runs even when other files are bad, so that files cannot
    // pile up without bound behind one bad file: a damaged record file is
    // set aside; a file that cannot be read, or a damaged legacy file, is
    // left alone, does not count, and makes the upsert report that error
    // after the record was stored and the folder pruned.
    [[nodiscard]] std::expected<UpsertOutcome, HistoryError> upsert(const DiskScanRecord& record) const;

private:
    std::filesystem::path url_;
};

}  // namespace tessary
