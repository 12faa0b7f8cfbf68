#include "core/folder/FolderMediaScanner.h"

#include <chrono>
#include <unordered_map>

#include "core/folder/FolderContentType.h"
#include "platform/FileWalker.h"

namespace tessary::FolderMediaScanner {

namespace {

std::string pairKey(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // Only the name's own extension is removed; a dot in a folder name or a
    // leading dot is not one.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1))
        path = path.substr(0, dot);
    std::string key(path);
    for (auto& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::chrono::system_clock::time_point modifiedOf(const struct stat& st) {
    return std::chrono::system_clock::time_point{std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))};
}

}  // namespace

FolderInventory inventory(const std::string& root, std::stop_token stop) {
    FolderInventory out;
    // The root must be a folder; a link to one is not followed either.
    bool rootIsFolder = false;
    const auto visit = [&](const FileWalker::Entry& e) {
        if (e.depth == 0) {
            rootIsFolder = e.isDirectory();
            return rootIsFolder ? FileWalker::WalkAction::proceed : FileWalker::WalkAction::stop;
        }
        if (e.isHidden || e.isPackage) return FileWalker::WalkAction::skipDescendants;
        if (!e.isFile()) return FileWalker::WalkAction::proceed;
        const auto type = contentTypeAt(e.parentFd, e.atName, e.stat != nullptr ? e.stat->st_size : 0);
        if (!type) return FileWalker::WalkAction::proceed;
        FolderMediaFile f;
        f.url = std::string(e.path);
        f.size = e.stat ? static_cast<std::int64_t>(e.stat->st_size) : 0;
        f.isVideo = isMovie(*type);
        if (e.stat) f.modified = modifiedOf(*e.stat);
        f.contentType = type;
        f.device = static_cast<std::uint64_t>(e.device);
        f.inode = static_cast<std::uint64_t>(e.inode);
        f.root = root;
        out.files.push_back(std::move(f));
        return FileWalker::WalkAction::proceed;
    };
    // A volume mounted inside the folder is not the folder's: nothing on it
    // is listed, as no other cleanup crosses a mount either.
    FileWalker::Options options;
    options.oneFileSystem = true;
    if (!FileWalker::walk(root, visit, {}, options, stop)) return {};
    if (!rootIsFolder) return {};
    out.livePairURLs = livePairURLs(out.files);
    return out;
}

std::set<std::string> livePairURLs(const std::vector<FolderMediaFile>& files) {
    struct Sides {
        std::vector<const std::string*> photos;
        std::vector<const std::string*> videos;
    };
    std::unordered_map<std::string, Sides> byKey;
    for (const auto& f : files) {
        auto& s = byKey[pairKey(f.url)];
        (f.isVideo ? s.videos : s.photos).push_back(&f.url);
    }
    std::set<std::string> out;
    for (const auto& [key, s] : byKey) {
        if (s.photos.empty() || s.videos.empty()) continue;
        for (const auto* u : s.photos) out.insert(*u);
        for (const auto* u : s.videos) out.insert(*u);
    }
    return out;
}

}  // namespace tessary::FolderMediaScanner
