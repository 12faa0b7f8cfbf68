#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/folder/FolderModels.h"

namespace tessary::test {

// The file as a folder scan records it now: size, modification time to the
// nanosecond and content type.
inline FolderMediaFile scannedFile(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    FolderMediaFile f;
    f.url = p.string();
    f.size = st.st_size;
    f.modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    f.contentType = folderContentType(f.url);
    return f;
}

}  // namespace tessary::test
