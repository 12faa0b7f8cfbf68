#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Json.h"
#include "core/update/UpdateError.h"

namespace tessary {

// One published version in the update feed.
struct UpdateItem {
    // Dotted numbers ("3.1.2"), compared number by number.
    std::string version;
    // What the user and the usage events see; the version when absent.
    std::optional<std::string> displayVersion;
    // The archive: https, or plain http to this machine (a local test feed).
    std::string url;
    // The archive's exact size in bytes.
    std::int64_t length = 0;
    // Ed25519 signature of the archive's bytes, Base64. An item without one
    // is listed, but its archive is never installed.
    std::optional<std::string> signature;

    std::string shownVersion() const { return displayVersion.value_or(version); }
    bool operator==(const UpdateItem&) const = default;
};

nlohmann::json toJson(const UpdateItem& item);
void fromJson(const nlohmann::json& j, UpdateItem& item);

// The update feed: a JSON document {"items": [UpdateItem...]} listing the
// published versions, read strictly (a missing key, a wrong type, a version
// that is not dotted numbers or an archive size out of range makes the whole
// feed unreadable). Plain functions on values; any thread.
namespace UpdateFeed {

// The largest archive the updater fetches.
inline constexpr std::int64_t kMaxArchiveBytes = 512ll << 20;

// The items of a feed, or a feed-parse error of the updater's domain.
[[nodiscard]] std::expected<std::vector<UpdateItem>, UpdateError> parse(std::string_view text);

// Negative, zero or positive as a is older than, the same as or newer than b;
// missing trailing numbers count as zero ("3.1" == "3.1.0").
int compareVersions(std::string_view a, std::string_view b);
bool isVersion(std::string_view text);

// The newest item newer than `current`, if any.
std::optional<UpdateItem> newestAfter(const std::vector<UpdateItem>& items, std::string_view current);

// A version text fit for a usage event: letters, digits and ".-+_" only, at
// most 32 characters; "unknown" when nothing is left. The feed is outside
// input, so its texts never go out as they are.
std::string eventVersion(std::string_view text);

}  // namespace UpdateFeed
}  // namespace tessary
