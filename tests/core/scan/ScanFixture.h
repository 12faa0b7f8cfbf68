#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/rules/RulePack.h"
#include "core/scan/ScanContext.h"
#include "support/TempDir.h"

namespace tessary::test {

inline constexpr std::int64_t kKiB = 1024;
inline constexpr std::int64_t kMiB = 1024 * 1024;

// A file that occupies `bytes` allocated bytes (a multiple of the block size)
// without writing them: fallocate reserves the blocks, so large fixtures cost
// no I/O.
inline std::filesystem::path allocate(const TempDir& dir, const std::string& rel, std::int64_t bytes) {
    const auto p = dir / rel;
    std::filesystem::create_directories(p.parent_path());
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (bytes > 0) (void)::posix_fallocate(fd, 0, bytes);
        ::close(fd);
    }
    return p;
}

// A folder of files of at most a mebibyte each that together occupy `bytes`
// allocated bytes. One large file can need more extents than its inode
// holds when other writers have cut the free space into pieces, and the
// extra extent block then adds to its allocated size; small files never do.
inline void allocateInPieces(const TempDir& dir, const std::string& folder, std::int64_t bytes) {
    for (int i = 0; bytes > 0; ++i, bytes -= kMiB)
        allocate(dir, folder + "/part" + std::to_string(i), std::min(bytes, kMiB));
}

// A scan over a fixture home and system root below `t`, with the given rule
// pack, Full Disk Access granted and no program running.
inline ScanEngine::ScanContext ruleContext(const TempDir& t, RulePack pack) {
    ScanEngine::ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    c.env.cacheHome = t / "home/.cache";
    c.pack = std::make_shared<const RulePack>(std::move(pack));
    c.fullDiskAccess = [] { return true; };
    c.running = {[] { return std::map<std::string, std::string>{}; },
                 [] { return std::optional<std::set<std::string>>(std::set<std::string>{}); }};
    return c;
}

}  // namespace tessary::test
