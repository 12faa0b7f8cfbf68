#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessary::test {

// A chain of `levels` nested folders named "d" in `base` (created if
// missing), built and removed relative to descriptors so that no path ever
// gets long: deeper than any recursive walk could go. Every 1,000th level
// also holds a few small files beside the next folder, and the deepest
// folder holds "leaf" of `leafBytes` allocated bytes. Removed when the value
// goes out of scope, so declare it after the TempDir that holds it.
class DeepChain {
public:
    DeepChain(const std::filesystem::path& base, int levels, std::int64_t leafBytes = 4096);
    ~DeepChain();
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    // Where a TempDir for a chain is best made: a memory file system when
    // there is a writable one (removing thousands of folders from a busy
    // disk can take a long time), else the system's temporary folder.
    static std::filesystem::path scratchFolder();

    int levels() const { return levels_; }
    // Files the chain holds, the leaf included.
    int files() const;
    static constexpr int kSiblingEvery = 1000;
    static constexpr int kSiblings = 4;

private:
    std::filesystem::path base_;
    int levels_;
};

}  // namespace tessary::test
