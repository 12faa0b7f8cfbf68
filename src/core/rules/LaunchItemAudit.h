#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// Decides whether a launch agent or daemon property list is broken: the
// program it would start no longer exists. It only reads, never loads or
// edits a launch item. Whenever it cannot tell it answers `undetermined`,
// which every caller treats like `healthy`. Stateless; any thread.
namespace LaunchItemAudit {

struct Verdict {
    enum class Kind { broken, healthy, undetermined };
    Kind kind = Kind::undetermined;
    std::string target;  // the absolute path looked for; set for `broken` only

    static Verdict broken(std::string target) { return {Kind::broken, std::move(target)}; }
    static Verdict healthy() { return {Kind::healthy, {}}; }
    static Verdict undetermined() { return {Kind::undetermined, {}}; }

    bool operator==(const Verdict&) const = default;
};

// The file-system questions the audit asks, injectable so that tests can
// stand in for mounted volumes. Paths are absolute texts.
struct FileAccess {
    // The destination text of a symbolic link; nothing when not a link.
    std::function<std::optional<std::string>(const std::string&)> linkDestination;
    // Whether an item exists there, following links.
    std::function<bool(const std::string&)> exists;
    // The whole file, following links; nothing when unreadable.
    std::function<std::optional<std::string>(const std::string&)> read;
    // The device of the item there, following links; nothing when its
    // status cannot be read.
    std::function<std::optional<std::uint64_t>(const std::string&)> device;

    // The machine's own file system.
    static FileAccess real();
    // Like real(), but the program paths named inside property lists (and
    // "/Volumes") are looked for below `root`, for fixture systems.
    static FileAccess underRoot(std::string root);
};

// The verdict on the property list at `plistPath`.
Verdict verdict(const std::string& plistPath, const FileAccess& fs = FileAccess::real());

// True exactly when the verdict is `broken`.
bool isBroken(const std::string& plistPath, const FileAccess& fs = FileAccess::real());

// Whether `path` lies on a volume that is not mounted, below one of the
// folders volumes are mounted in ("/Volumes", "/mnt", and a user's folder in
// "/media" or "/run/media"): the volume folder is missing, or it sits on the
// same device as that folder.
bool isOnUnmountedVolume(std::string_view path, const FileAccess& fs = FileAccess::real());

}  // namespace LaunchItemAudit
}  // namespace tessary
