#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/FileWalker.h"

namespace tessary {

// Folders that several readers walk, each walked from the disk once and then
// walked again from memory as often as the readers ask. A folder is recorded
// on the first walk that asks for it (or anything inside it): its top two
// levels on that caller's thread and every folder two levels down by a plain
// walk of its own on the shared WorkPool, side by side; callers that ask for
// the same folder meanwhile wait for that recording. A recording keeps every
// entry's name and status (mode, links, owner, sizes, identity and
// modification time; the rest of the status reads 0), its folders' mounts
// and the errors met, and gives a walk from any folder inside it the
// entries, order, errors, link and mount rules of FileWalker::walk over the
// tree as it was when recorded (a folder that changed while it was recorded
// is not told again). The entries' parentFd is AT_FDCWD and their atName
// the whole path: nothing is held open.
//
// Owned by whoever shares it among the readers (a scan); thread-safe; the
// memory of a recording is freed with the object. A recording cut short by
// the stop token is not used: walks below it go to the disk.
class RecordedWalks {
public:
    // The folders that may be recorded, as the readers spell them (no
    // trailing slash).
    explicit RecordedWalks(std::vector<std::string> folders);
    ~RecordedWalks();
    RecordedWalks(const RecordedWalks&) = delete;
    RecordedWalks& operator=(const RecordedWalks&) = delete;

    // FileWalker::walk of `root` replayed from the recording of the folder
    // holding it (recorded now if it was not yet); nothing when no folder
    // holds `root` or its recording cannot show it (a path through a link,
    // a part that could not be read), and the caller walks the disk.
    [[nodiscard]] std::optional<std::expected<FileWalker::Summary, Error>> walk(
        const std::string& root, const FileWalker::Visitor& visit, const FileWalker::ErrorHandler& onError = {},
        const FileWalker::Options& options = {}, std::stop_token stop = {}) const;

    // Walks from the recording when one holds `root`, else from the disk.
    // `unordered` asks for FileWalker::walkUnordered on the disk; a replay
    // calls the visitor on one thread at a time, which such visitors allow.
    [[nodiscard]] static std::expected<FileWalker::Summary, Error> walkFolder(
        const RecordedWalks* walks, const std::string& root, const FileWalker::Visitor& visit,
        const FileWalker::ErrorHandler& onError = {}, const FileWalker::Options& options = {},
        std::stop_token stop = {}, bool unordered = false);

    // How many folders were recorded from the disk so far.
    [[nodiscard]] std::size_t recordedCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessary
