#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/Error.h"

namespace tessary {

// A folder of the process's own (mkdtemp, mode 0700) for scratch files that
// other users must not see or swap: every file is created in it with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600. The folder and everything in it go
// when the value is destroyed, on every path out. Owned by one job; not
// shared between threads.
class PrivateTempDir {
public:
    // Creates "<parent>/<prefix>XXXXXX"; parent defaults to $TMPDIR or /tmp.
    [[nodiscard]] static std::expected<PrivateTempDir, Error> create(std::string_view prefix,
                                                                     std::filesystem::path parent = {});
    PrivateTempDir(PrivateTempDir&& other) noexcept;
    PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    ~PrivateTempDir();

    const std::filesystem::path& path() const { return path_; }

    // Writes a new file `name` (a plain name, no "/") with the data; fails
    // when it exists or is a link.
    [[nodiscard]] std::expected<std::filesystem::path, Error> writeFile(std::string_view name,
                                                                        std::string_view data) const;
    // Removes one file of the folder; a missing file is no failure.
    void remove(const std::filesystem::path& file) const;

private:
    explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void removeAll() noexcept;
    std::filesystem::path path_;
};

}  // namespace tessary
