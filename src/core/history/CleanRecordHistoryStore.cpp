#include "core/history/CleanRecordHistoryStore.h"
#include "core/support/Json.h"

#include <algorithm>
#include <cerrno>

#include "platform/AtomicFile.h"

namespace tessary {

namespace {

// Fifty records of a tool that lists every file it handled stay far below
// this; the whole document is decoded in memory on every append.
constexpr std::size_t kMaxFileBytes = 32u << 20;

}  // namespace

std::filesystem::path CleanRecordHistoryStore::defaultURL(const Environment& env) {
    return env.dataHome / "Tessary" / "history.json";
}

std::expected<std::vector<CleanRecord>, HistoryError> CleanRecordHistoryStore::load() const {
    auto bytes = AtomicFile::read(url_, kMaxFileBytes);
    if (!bytes) {
        if (bytes.error().code == ENOENT) return std::vector<CleanRecord>{};
        // Far larger than any history this program writes: not a history.
        // Damaged, so that the next append keeps it aside, whole, rather
        // than failing every cleanup's record from now on.
        if (bytes.error().code == EFBIG)
            return std::unexpected(HistoryError{HistoryError::Kind::damaged, url_,
                                                "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB"});
        return std::unexpected(HistoryError{HistoryError::Kind::unreadable, url_, bytes.error().describe()});
    }
    auto records = Json::parse<std::vector<CleanRecord>>(*bytes);
    if (!records) return std::unexpected(HistoryError{HistoryError::Kind::damaged, url_, records.error().message});
    std::stable_sort(records->begin(), records->end(),
                     [](const CleanRecord& a, const CleanRecord& b) { return a.date > b.date; });
    return std::move(*records);
}

std::expected<CleanRecordHistoryStore::AppendOutcome, HistoryError> CleanRecordHistoryStore::append(
    const CleanRecord& record) const {
    AppendOutcome outcome;
    auto existing = load();
    std::vector<CleanRecord> records;
    if (existing) {
        records = std::move(*existing);
    } else if (existing.error().kind != HistoryError::Kind::damaged) {
        return std::unexpected(existing.error());
    }

    std::erase_if(records, [&record](const CleanRecord& r) { return r.id == record.id; });
    records.insert(records.begin(), record);
    if (records.size() > cap) records.resize(cap);

    Json::Value doc;
    try {
        doc = Json::write(records);
    } catch (const std::exception& e) {
        return std::unexpected(HistoryError{HistoryError::Kind::encodingFailed, url_, e.what()});
    }
    if (!Json::allNumbersFinite(doc))
        return std::unexpected(HistoryError{HistoryError::Kind::encodingFailed, url_, "a number is not finite"});
    const std::string text = Json::dump(doc);

    if (!existing) {
        // Keep the damaged file under a new name before the fresh history
        // takes its place; if it cannot be moved, nothing is written.
        auto aside = AtomicFile::setAside(url_);
        if (!aside)
            return std::unexpected(HistoryError{HistoryError::Kind::writeFailed, url_, aside.error().describe()});
        outcome.setAside = std::move(*aside);
    }

    if (auto w = AtomicFile::write(url_, text, {.privateMode = false, .createParents = true}); !w)
        return std::unexpected(HistoryError{HistoryError::Kind::writeFailed, url_, w.error().describe()});
    return outcome;
}

}  // namespace tessary
