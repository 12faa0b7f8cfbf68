#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// Small property-list files of app bundles and containers (Info.plist, the
// container metadata), read with libplist in either format.
namespace PlistFile {

struct Deleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using Ptr = std::unique_ptr<void, Deleter>;

inline constexpr std::size_t kMaxBytes = 4u << 20;

// The parsed top-level dictionary; nothing when the file is missing, is a
// symbolic link or no regular file (a FIFO never blocks the read), is larger
// than `maxBytes`, does not parse or is not a dictionary.
[[nodiscard]] Ptr readDictionary(const std::filesystem::path& path, std::size_t maxBytes = kMaxBytes);

// The text value of `key` in a dictionary; nothing when absent or not text.
[[nodiscard]] std::optional<std::string> string(plist_t dictionary, std::string_view key);

}  // namespace PlistFile
}  // namespace tessary
