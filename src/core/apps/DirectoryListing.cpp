#include "core/apps/DirectoryListing.h"

#include "platform/FileWalker.h"

namespace tessary {

std::optional<std::vector<std::string>> DirectoryListing::names(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    bool isFolder = false;
    bool isLink = false;
    bool listingFailed = false;
    const std::string root = folder.string();
    auto summary = FileWalker::walk(
        root,
        [&](const FileWalker::Entry& e) {
            if (e.depth == 0) {
                isFolder = e.isDirectory();
                isLink = e.isSymlink();
                return FileWalker::WalkAction::proceed;
            }
            out.emplace_back(e.name);
            return FileWalker::WalkAction::proceed;
        },
        [&](const Error& err) {
            // Errors about the folder itself mean it could not be listed;
            // an entry that vanished between listing and examining is simply
            // left out.
            if (err.path == root) listingFailed = true;
            return FileWalker::WalkAction::proceed;
        },
        FileWalker::Options{.maxDepth = 1, .oneFileSystem = false});
    if (!summary) return std::nullopt;
    if (isLink) return std::vector<std::string>{};
    if (!isFolder || listingFailed) return std::nullopt;
    return out;
}

}  // namespace tessary
