/*
 * Builds and removes a very deep chain of folders while holding only a descriptor or two, each
 * call naming a single entry relative to one. The constructor walks down as it creates, and the
 * destructor works from the top, lifting the remainder up one level per round.
 */
#include "support/DeepChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <stdexcept>
#include <string>

namespace tessary::test {
namespace {

constexpr const char* kSiblingNames[] = {"s0", "s1", "s2", "s3"};
// Creation and removal both index the names up to kSiblings, so the list and the constant must
// change together.
static_assert(std::size(kSiblingNames) == DeepChain::kSiblings);

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void writeAt(int dirFd, const std::string& name, std::int64_t bytes) {
    const int fd = ::openat(dirFd, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + name);
    // Reserves real blocks instead of leaving a sparse file; a length of zero is skipped because
    // posix_fallocate rejects it.
    if (bytes > 0) (void)::posix_fallocate(fd, 0, bytes);
    ::close(fd);
}

}  // namespace

DeepChain::DeepChain(const std::filesystem::path& base, int levels, std::int64_t leafBytes)
    : base_(base), levels_(levels) {
    std::filesystem::create_directories(base);
    int fd = ::open(base.c_str(), kFolderFlags);
    if (fd < 0) throw std::runtime_error("cannot open " + base.string());
    for (int level = 1; level <= levels; ++level) {
        // Fails too when a "d" is already there, so a chain is never built into an older one.
        if (::mkdirat(fd, "d", 0755) != 0) {
            ::close(fd);
            throw std::runtime_error("mkdirat failed at level " + std::to_string(level));
        }
        const int next = ::openat(fd, "d", kFolderFlags);
        ::close(fd);
        if (next < 0) throw std::runtime_error("openat failed at level " + std::to_string(level));
        fd = next;
        if (level % kSiblingEvery == 0) {
            for (int i = 0; i < kSiblings; ++i) writeAt(fd, kSiblingNames[i], 1);
        }
    }
    writeAt(fd, "leaf", leafBytes);
    ::close(fd);
}

std::filesystem::path DeepChain::scratchFolder() {
    const std::filesystem::path shm = "/dev/shm";
    std::error_code ec;
    if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK | X_OK) == 0) return shm;
    return std::filesystem::temp_directory_path();
}

// With 2,500 levels, folders 1,000 and 2,000 hold four files each, which makes 9 with the leaf.
int DeepChain::files() const { return 1 + (levels_ / kSiblingEvery) * kSiblings; }

DeepChain::~DeepChain() {
    // Taken apart from the top: the rest of the chain is moved up beside
    // its emptied parent, which is then removed, so every call stays next
    // to the base (calls on very deep folders can cost time per level).
    const int fd = ::open(base_.c_str(), kFolderFlags);
    if (fd < 0) return;
    for (;;) {
        const int top = ::openat(fd, "d", kFolderFlags);
        if (top < 0) break;
        (void)::unlinkat(top, "leaf", 0);
        // Most levels have none of these files, so failures are ignored; those present must go
        // first, since only an empty folder can be removed.
        for (int i = 0; i < kSiblings; ++i) (void)::unlinkat(top, kSiblingNames[i], 0);
        const bool more = ::renameat(top, "d", fd, "d.rest") == 0;
        ::close(top);
        // The old "d" must be gone before "d.rest" can take its name. At the deepest folder there
        // was nothing to lift, so the removal still runs and then the loop ends.
        if (::unlinkat(fd, "d", AT_REMOVEDIR) != 0 || !more || ::renameat(fd, "d.rest", fd, "d") != 0) break;
    }
    ::close(fd);
}

}  // namespace tessary::test
