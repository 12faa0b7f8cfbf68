#include "core/history/CleanRecordHistoryStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/AtomicFile.h"

namespace tessary {
namespace {

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// A free name beside `url` for its damaged copy.
std::filesystem::path damagedName(const std::filesystem::path& url) {
    const std::string base = url.stem().string() + "-damaged-" + utcStamp();
    std::filesystem::path candidate = url.parent_path() / (base + ".json");
    for (int n = 2; std::filesystem::symlink_status(candidate).type() != std::filesystem::file_type::not_found; ++n)
        candidate = url.parent_path() / (base + "-" + std::to_string(n) + ".json");
    return candidate;
}

}  // namespace

std::filesystem::path CleanRecordHistoryStore::defaultURL(const Environment& env) {
    return env.dataHome / "Tessary" / "history.json";
}

std::expected<std::vector<CleanRecord>, HistoryError> CleanRecordHistoryStore::load() const {
    auto bytes = AtomicFile::read(url_);
    if (!bytes) {
        if (bytes.error().code == ENOENT) return std::vector<CleanRecord>{};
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
        const auto aside = damagedName(url_);
        std::error_code ec;
        std::filesystem::rename(url_, aside, ec);
        if (ec) return std::unexpected(HistoryError{HistoryError::Kind::writeFailed, aside, ec.message()});
        outcome.setAside = aside;
    }

    if (auto w = AtomicFile::write(url_, text, {.privateMode = false, .createParents = true}); !w)
        return std::unexpected(HistoryError{HistoryError::Kind::writeFailed, url_, w.error().describe()});
    return outcome;
}

}  // namespace tessary
