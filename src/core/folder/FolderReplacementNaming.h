#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessary::FolderCleaner {

// The extension a re-encoded file must take in place of the original's:
// "mp4" for an AVI original (any letter case); none when it keeps the
// original's name.
[[nodiscard]] std::optional<std::string> replacementExtension(const std::filesystem::path& original);

using ExistsTest = std::function<bool(const std::filesystem::path&)>;

// A free name beside `original` with extension `ext`: base.ext, else
// base-1.ext to base-999.ext, else base-<UUID>.ext untested. Only the last
// extension is dropped from the original's name. The default test counts
// any entry, a dangling link included, as taken.
[[nodiscard]] std::filesystem::path replacementURL(const std::filesystem::path& original, const std::string& ext,
                                                   const ExistsTest& exists = {});

}  // namespace tessary::FolderCleaner
