#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/media/VideoFileSnapshot.h"
#include "platform/Error.h"

namespace tessary {

// Puts a processed copy of a video in the place of its original: the
// original goes to the Trash and the copy takes its name (or, when the two
// differ in extension, the first free name beside it with the copy's
// extension). Only while both files are exactly as they were when the
// caller took their snapshots, and only for a copy in the original's own
// folder. Stateless; blocks the calling thread.
namespace VideoOriginalReplacement {

using TrashOperation = std::function<std::expected<void, Error>(const std::filesystem::path&)>;
using MoveOperation =
    std::function<std::expected<void, Error>(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct Failure {
    enum class Kind : std::uint8_t {
        sourceChanged,  // not in one folder, or either file changed since its snapshot
        trashFailed,    // the original could not go to the Trash; both files stay
    };
    Kind kind = Kind::sourceChanged;
    std::optional<Error> error;
    bool operator==(const Failure&) const = default;
};

// Gives where the copy ended up: the chosen name, or the copy's own path
// when the original is already in the Trash but the copy could not be moved.
// Either way the copy keeps the original's file times and mode.
// The default trash is the user's Trash; the default move never replaces an
// existing entry.
[[nodiscard]] std::expected<std::filesystem::path, Failure> replace(
    const std::filesystem::path& original, const VideoFileSnapshot& originalSnapshot, const std::filesystem::path& copy,
    const VideoFileSnapshot& copySnapshot, const TrashOperation& trash = {}, const MoveOperation& move = {});

// The name the copy takes: the original's own path when the extensions are
// equal ignoring case; otherwise beside the original with the copy's
// extension, the original's base name, then "-1" to "-999", then "-<UUID>".
[[nodiscard]] std::filesystem::path target(const std::filesystem::path& original, const std::filesystem::path& copy);

// The first free name beside `original` with extension `ext` (none when
// empty): the base name, then "-1" to "-999", then "-<UUID>" untested. The
// default test counts any entry, a dangling link included, as taken.
[[nodiscard]] std::filesystem::path freeName(const std::filesystem::path& original, const std::string& ext,
                                             const std::function<bool(const std::filesystem::path&)>& exists = {});

}  // namespace VideoOriginalReplacement
}  // namespace tessary
