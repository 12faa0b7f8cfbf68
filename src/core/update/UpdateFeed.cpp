/*
 * Reads the update feed and picks the version to offer. The text becomes a list of items through
 * the JSON conversions, which check each item's version and size as they read it. Choosing then
 * compares versions as lists of numbers, so it relies on those checks having passed. Reducing a
 * version text for usage events is separate and accepts any input.
 */
#include "core/update/UpdateFeed.h"

#include <algorithm>
#include <charconv>

namespace tessary {

nlohmann::json toJson(const UpdateItem& item) {
    nlohmann::json j = nlohmann::json::object();
    Json::put(j, "version", item.version);
    Json::putOpt(j, "displayVersion", item.displayVersion);
    Json::put(j, "url", item.url);
    Json::put(j, "length", item.length);
    Json::putOpt(j, "signature", item.signature);
    return j;
}

void fromJson(const nlohmann::json& j, UpdateItem& item) {
    Json::req(j, "version", item.version);
    Json::opt(j, "displayVersion", item.displayVersion);
    Json::req(j, "url", item.url);
    Json::req(j, "length", item.length);
    Json::opt(j, "signature", item.signature);
    // These checks run after the fields are read, so a value of the right type can still be
    // refused. A length of 0 fails, while exactly kMaxArchiveBytes passes.
    if (!UpdateFeed::isVersion(item.version)) Json::fail("version is not dotted numbers");
    if (item.length <= 0 || item.length > UpdateFeed::kMaxArchiveBytes) Json::fail("length out of range");
}

namespace {

struct FeedDocument {
    std::vector<UpdateItem> items;
};

void fromJson(const nlohmann::json& j, FeedDocument& doc) { Json::req(j, "items", doc.items); }
[[maybe_unused]] nlohmann::json toJson(const FeedDocument& doc) { return {{"items", Json::write(doc.items)}}; }

// The numbers of a version text; a part that is not all digits reads as 0
// (only checked texts reach the comparison).
std::vector<std::uint64_t> numbers(std::string_view text) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    // Start moves one past each dot, and past the end after the last part, which ends the loop.
    // "3.1" gives 3 and 1; an empty text gives a single 0.
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        std::uint64_t n = 0;
        // On a part without leading digits or too large for 64 bits, from_chars leaves n
        // untouched, so it stays 0.
        std::from_chars(text.data() + start, text.data() + dot, n);
        out.push_back(n);
        start = dot + 1;
    }
    return out;
}

}  // namespace

// A dot needs a digit right before it and the text must end in a digit, which rules out ".3",
// "3..1" and "3.".
bool UpdateFeed::isVersion(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    bool digitBefore = false;
    for (const char c : text) {
        if (c == '.') {
            if (!digitBefore) return false;
            digitBefore = false;
        } else if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else {
            return false;
        }
    }
    return digitBefore;
}

std::expected<std::vector<UpdateItem>, UpdateError> UpdateFeed::parse(std::string_view text) {
    auto doc = Json::parse<FeedDocument>(text);
    if (!doc) return std::unexpected(UpdateError::updater(UpdateError::feedParseError, doc.error().message));
    return std::move(doc->items);
}

int UpdateFeed::compareVersions(std::string_view a, std::string_view b) {
    auto x = numbers(a);
    auto y = numbers(b);
    const std::size_t n = std::max(x.size(), y.size());
    // Padding to equal length lets the loop index both lists. Parts compare as numbers, so "3.10"
    // is newer than "3.9".
    x.resize(n, 0);
    y.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateItem> UpdateFeed::newestAfter(const std::vector<UpdateItem>& items, std::string_view current) {
    const UpdateItem* best = nullptr;
    for (const auto& item : items) {
        if (compareVersions(item.version, current) <= 0) continue;
        // The strict comparison keeps the earlier item on a tie: of "3.1" and "3.1.0", the one
        // listed first wins. The feed need not be sorted.
        if (best == nullptr || compareVersions(item.version, best->version) > 0) best = &item;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::string UpdateFeed::eventVersion(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // The limit counts kept characters, so dropped ones use up no room: "1.0 beta" becomes
        // "1.0beta".
        if (out.size() == 32) break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '+' || c == '_';
        if (ok) out.push_back(c);
    }
    return out.empty() ? std::string("unknown") : out;
}

}  // namespace tessary
