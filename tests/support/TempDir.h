#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessary::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it (permissions restored first) when the value goes out of scope. Every
// test that touches the file system builds its fixture tree in one.
class TempDir {
public:
    TempDir();
    // Made inside `parent` instead of the system's temporary folder.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

    // Writes a file (creating parent folders) with the given content.
    std::filesystem::path write(std::string_view rel, std::string_view content = {}) const;
    // Writes a file of exactly `size` bytes of non-zero data, so that it
    // occupies real blocks on disk.
    std::filesystem::path writeSized(std::string_view rel, std::uintmax_t size) const;
    std::filesystem::path mkdir(std::string_view rel) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);

}  // namespace tessary::test
