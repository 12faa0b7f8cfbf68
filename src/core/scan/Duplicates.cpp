#include "core/scan/Duplicates.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "core/i18n/Localization.h"
#include "core/scan/ScanOrderings.h"
#include "platform/FileWalker.h"
#include "platform/Sha256.h"
#include "platform/WorkPool.h"

namespace tessary::ScanEngine {

namespace fs = std::filesystem;

namespace {

struct Found {
    fs::path path;
    Date modified;
};

bool skippedName(std::string_view name) {
    return name == "node_modules" || name == ".git" || name == "Library" || name == ".Trash" || name == "Applications";
}

bool isPhotosLibrary(std::string_view name) {
    constexpr std::string_view ext = ".photoslibrary";
    return name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext;
}

Date mtimeOf(const struct stat* st) {
    if (!st) return Date{};
    using namespace std::chrono;
    return Date{duration_cast<system_clock::duration>(seconds(st->st_mtim.tv_sec) + nanoseconds(st->st_mtim.tv_nsec))};
}

// Hashes every file of the list (in parallel), then groups them by digest;
// files that cannot be read drop out. Groups keep the list's order.
std::vector<std::vector<Found>> splitByHash(const std::vector<Found>& files, std::optional<std::uint64_t> limit,
                                            const ScanContext& context) {
    std::vector<std::optional<std::string>> digests(files.size());
    std::mutex lock;
    WorkPool::shared().parallelFor(
        files.size(),
        [&](std::size_t i) {
            auto d = Sha256::hashFile(files[i].path, context.stop, limit);
            std::lock_guard guard(lock);
            if (d) digests[i] = std::move(*d);
        },
        0, context.stop);
    std::map<std::string, std::vector<Found>> byDigest;
    std::vector<std::string> order;
    std::lock_guard guard(lock);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!digests[i]) continue;
        auto [it, inserted] = byDigest.try_emplace(*digests[i]);
        if (inserted) order.push_back(*digests[i]);
        it->second.push_back(files[i]);
    }
    std::vector<std::vector<Found>> out;
    for (const auto& d : order)
        if (byDigest[d].size() >= 2) out.push_back(std::move(byDigest[d]));
    return out;
}

}  // namespace

std::optional<std::string> fullHash(const fs::path& path, std::stop_token stop) {
    auto d = Sha256::hashFile(path, stop);
    if (!d) return std::nullopt;
    return *d;
}

std::vector<ScanItem> findDuplicates(const ScanContext& context, const Progress& onProgress) {
    std::map<std::int64_t, std::vector<Found>> bySize;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const char* folder : {"Downloads", "Desktop", "Documents"}) {
        const fs::path root = context.home() / folder;
        (void)FileWalker::walk(
            root.string(),
            [&](const FileWalker::Entry& e) {
                if (e.depth == 0) return FileWalker::WalkAction::proceed;
                if (e.isHidden || skippedName(e.name) || isPhotosLibrary(e.name))
                    return FileWalker::WalkAction::skipDescendants;
                if (!e.isFile() || e.logicalSize < static_cast<std::uint64_t>(kDuplicateMinBytes))
                    return FileWalker::WalkAction::proceed;
                // The first name of a physical file stands for it.
                if (!seen.insert({e.device, e.inode}).second) return FileWalker::WalkAction::proceed;
                bySize[static_cast<std::int64_t>(e.logicalSize)].push_back(
                    {fs::path(std::string(e.path)), mtimeOf(e.stat)});
                return FileWalker::WalkAction::proceed;
            },
            {}, {}, context.stop);
    }

    std::vector<ScanItem> items;
    for (const auto& [size, files] : bySize) {
        if (files.size() < 2 || context.stopRequested()) continue;
        if (onProgress) onProgress(L("scan.step.comparing", files.front().path.filename().string()));
        for (const auto& heads : splitByHash(files, kDuplicateHeadBytes, context)) {
            for (auto same : splitByHash(heads, std::nullopt, context)) {
                std::stable_sort(same.begin(), same.end(),
                                 [](const Found& a, const Found& b) { return a.modified > b.modified; });
                const Found& keeper = same.front();
                for (std::size_t i = 1; i < same.size(); ++i) {
                    ScanItem item;
                    item.url = FileUrl::file(same[i].path);
                    item.name = same[i].path.filename().string();
                    item.detail = L("item.detail.sameAsFmt", keeper.path.filename().string());
                    item.size = size;
                    item.fileCount = 1;
                    item.cost = CostTag::needsConfirm;
                    item.recommend = false;
                    item.keptURL = FileUrl::file(keeper.path);
                    items.push_back(std::move(item));
                }
            }
        }
    }
    sortLargestFirst(items);
    return items;
}

}  // namespace tessary::ScanEngine
