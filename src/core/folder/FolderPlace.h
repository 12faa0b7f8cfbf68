#pragma once

#include <cerrno>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/folder/FolderModels.h"
#include "core/media/VideoFileSnapshot.h"
#include "platform/Error.h"
#include "platform/UniqueFd.h"

namespace tessary::FolderCleaner {

// A scanned file's folder, opened again from the folder the user chose
// without following a link or entering another mount on the way, and held
// open: every later step names the folder's entries through the open folder
// (its /proc/<pid>/fd path, which the tools a cleanup runs resolve alike),
// so a folder swapped for a link afterwards is never gone through. Move-only; owned by the step that reached it; its
// paths are valid only while it lives. Any thread.
class FolderPlace {
public:
    // The error code of every refusal that means "not what the scan saw":
    // a link or a mount on the way, a file outside the root.
    static constexpr int changed = ESTALE;

    // Fails with `changed` for a link or another mount on the way or a file
    // not below `root`, else with the file system's errno. An empty root
    // stands for the file's own folder.
    [[nodiscard]] static std::expected<FolderPlace, Error> reach(const std::string& root,
                                                                 const std::filesystem::path& file);
    [[nodiscard]] static std::expected<FolderPlace, Error> reach(const FolderMediaFile& file);

    FolderPlace(FolderPlace&&) noexcept = default;
    FolderPlace& operator=(FolderPlace&&) noexcept = default;

    [[nodiscard]] int fd() const { return folder_.get(); }
    // The open folder as a path, and an entry in it.
    [[nodiscard]] const std::filesystem::path& folder() const { return pinned_; }
    [[nodiscard]] std::filesystem::path at(std::string_view name) const { return pinned_ / name; }
    [[nodiscard]] std::filesystem::path file() const { return at(name_); }
    // The same, as the user knows them: for notes, messages and the Trash.
    [[nodiscard]] const std::filesystem::path& realFolder() const { return real_; }
    [[nodiscard]] std::filesystem::path real(std::string_view name) const { return real_ / name; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const std::string& root() const { return root_; }
    // The path to use here for `path`: an entry of this folder named through
    // the open folder, anything else as it is.
    [[nodiscard]] std::filesystem::path pinned(const std::filesystem::path& path) const;
    // The reverse: an entry named through the open folder as the user knows
    // it, anything else as it is.
    [[nodiscard]] std::filesystem::path unpinned(const std::filesystem::path& path) const;

    // The regular file `name` of the folder now (a link is not followed).
    [[nodiscard]] std::optional<VideoFileSnapshot> snapshot(std::string_view name) const;
    // The file when it is still the one the scan recorded.
    [[nodiscard]] std::optional<VideoFileSnapshot> scanned(const FolderMediaFile& file) const;

private:
    FolderPlace() = default;
    UniqueFd folder_;
    std::filesystem::path pinned_;
    std::filesystem::path real_;
    std::string name_;
    std::string root_;
};

// Whether a snapshot is the file the scan recorded: the same device and
// inode, size and modification time, each where the scan has it.
[[nodiscard]] bool matchesScan(const VideoFileSnapshot& now, const FolderMediaFile& file);

}  // namespace tessary::FolderCleaner
