#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/history/HistoryError.h"
#include "core/model/CleanRecord.h"
#include "core/support/Environment.h"

namespace tessary {

// The file layer of the cleanup history: one JSON array of CleanRecord in
// "history.json", newest first, at most 50 records. Synchronous, blocking
// file work on the caller's thread and no lock: in the application only
// HistoryStore calls it, from its one serial queue.
class CleanRecordHistoryStore {
public:
    static constexpr std::size_t cap = 50;

    explicit CleanRecordHistoryStore(std::filesystem::path url) : url_(std::move(url)) {}

    // <dataHome>/Tessary/history.json: the program's folder in the user's
    // data folder (what the Mac calls Application Support).
    static std::filesystem::path defaultURL(const Environment& env);

    const std::filesystem::path& url() const { return url_; }

    // The records sorted newest first (a stable sort: equal dates keep their
    // file order); empty when the file does not exist. The cap is not
    // applied on reading.
    [[nodiscard]] std::expected<std::vector<CleanRecord>, HistoryError> load() const;

    struct AppendOutcome {
        // Set when the file was damaged: where it was kept aside before a
        // fresh history was started with the new record.
        std::optional<std::filesystem::path> setAside;
    };

    // Puts the record first, whatever its date, keeps the 49 newest of the
    // others and replaces the file atomically.
    //
    // A damaged file (it reads, but is not a history) is renamed to
    // "history-damaged-<UTC time>.json" beside it and a new history is
    // started, so that one bad file cannot stop every later cleanup from
    // being recorded; the damaged file is kept for diagnosis, never
    // overwritten. A file that cannot be read at all fails the append and
    // is left alone. A record whose id the history already holds takes that
    // record's place: a tool that finishes its work in two steps (a copy,
    // then the original replaced) tells the history of the second step.
    [[nodiscard]] std::expected<AppendOutcome, HistoryError> append(const CleanRecord& record) const;

private:
    std::filesystem::path url_;
};

}  // namespace tessary
