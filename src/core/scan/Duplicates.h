#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model/ScanItem.h"
#include "core/scan/ScanContext.h"

namespace tessary::ScanEngine {

// Byte-identical large files in Downloads, Desktop and Documents (the Mac's
// folders and the desktop's of those kinds, see UserFolders). Files are
// narrowed by size, then the SHA-256 of their first 4 MiB, then of their
// whole content. One physical file reached through several hard links (or
// twice through the walk) is one file, never a duplicate of itself: deleting
// one of its names would free nothing and could remove the copy that is kept.
// In each identical set one copy stays: a copy that has other names
// elsewhere (deleting it would free nothing) if there is one, else the most
// recently modified. Every other copy whose deletion really frees its data
// becomes an item naming the kept copy (keptURL) so that the cleaner can
// check it again just before deleting; copies with other names are never
// offered.

inline constexpr std::int64_t kDuplicateMinBytes = 52428800;  // 50 MiB, logical
inline constexpr std::uint64_t kDuplicateHeadBytes = 4194304;

std::vector<ScanItem> findDuplicates(const ScanContext& context, const Progress& onProgress);
// Lower-case hex SHA-256 of the whole file; nothing when it cannot be read.
std::optional<std::string> fullHash(const std::filesystem::path& path, std::stop_token stop = {});

}  // namespace tessary::ScanEngine
