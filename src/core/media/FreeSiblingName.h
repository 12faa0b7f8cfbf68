#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace tessary {

// The names the video tools give a new file beside others: NAME + SUFFIX,
// then NAME-1 to NAME-999 + SUFFIX, then NAME-<UUID> + SUFFIX, so that the
// search always ends. Stateless; any thread.
namespace FreeSiblingName {

using IsFree = std::function<bool(const std::filesystem::path&)>;

// The first of those names in `folder` that `isFree` accepts (the UUID name
// is taken without asking).
[[nodiscard]] std::filesystem::path first(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view suffix, const IsFree& isFree);

// Nothing at all is at `path`, not even a dangling link.
[[nodiscard]] bool nothingAt(const std::filesystem::path& path);
// A name for a new file made from `source`: nothing is there, and it does
// not resolve to the source itself.
[[nodiscard]] IsFree freeAndNot(const std::filesystem::path& source);

}  // namespace FreeSiblingName
}  // namespace tessary
