#pragma once

#include <sys/types.h>

#include <ctime>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/Error.h"

struct stat;

namespace tessary {

// What a new file keeps of the file whose place it takes: the access and
// modification times to the nanosecond and the permission bits, so that a
// replaced photo or video still sorts by its old date and stays as private
// as it was. Stateless; any thread.
namespace TakenPlace {

struct Attributes {
    struct timespec accessed {};
    struct timespec modified {};
    mode_t mode = 0;

    // The attributes of attributes already read (stat, fstat, fstatat).
    [[nodiscard]] static Attributes of(const struct stat& attributes);
};

// The attributes of the regular file at `path` itself (a final link is not
// followed), or of `name` inside the folder open as `folderFd`.
[[nodiscard]] std::expected<Attributes, Error> read(const std::filesystem::path& path);
[[nodiscard]] std::expected<Attributes, Error> read(int folderFd, const std::string& name);

// Gives the regular file open as `fd`, or at `path` (a link is refused, never
// followed), the permission bits and times of `attributes`. The times are
// set even where the mode cannot be; a failure of either is reported.
[[nodiscard]] std::expected<void, Error> apply(int fd, const Attributes& attributes);
[[nodiscard]] std::expected<void, Error> apply(const std::filesystem::path& path, const Attributes& attributes);

// Gives the regular file at `copy` (a link is refused, never followed) the
// permission bits of the regular file at `original`, and nothing else: a
// copy kept beside its original is a new file with times of its own, but no
// less private than the file it was made from.
[[nodiscard]] std::expected<void, Error> keepMode(const std::filesystem::path& original,
                                                  const std::filesystem::path& copy);

// Reads `original`'s attributes and gives them to `replacement`.
[[nodiscard]] std::expected<void, Error> keep(const std::filesystem::path& original,
                                              const std::filesystem::path& replacement);

}  // namespace TakenPlace
}  // namespace tessary
