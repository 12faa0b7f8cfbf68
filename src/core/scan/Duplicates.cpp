#include "core/scan/Duplicates.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "core/i18n/Localization.h"
#include "core/scan/ScanOrderings.h"
#include "core/support/Dates.h"
#include "core/support/UserFolders.h"
#include "platform/CpuBudget.h"
#include "platform/FileWalker.h"
#include "platform/RecordedWalks.h"
#include "platform/Sha256.h"

namespace tessary::ScanEngine {

namespace fs = std::filesystem;

namespace {

struct Found {
    fs::path path;
    Date modified;
    std::int64_t size = 0;  // logical bytes
    // Leaving this name frees nothing: the file has other names (found in
    // the walk or anywhere else), or no data blocks at all.
    bool freesNothing = false;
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
    return Dates::fromFileTime(st->st_mtim).value_or(Date{});
}

// The threads that read and hash candidates. The quick scan's other stages
// keep the shared pool busy with their walks, so its loops would leave the
// hashing to one thread; a few threads of its own keep the disk and the
// cores fed, and a few are enough to saturate either.
constexpr std::size_t kHashThreads = 4;

// A file is hashed in parts of this size, the parts of all files shared out
// among the hashing threads: one large pair would otherwise keep two threads
// busy long after the others ran out of files. A file's digest is its parts'
// digests in order, so two files of one size are alike exactly when every
// part is.
constexpr std::uint64_t kHashPart = 64ull << 20;

struct HashPart {
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // the last part of a whole file reads to its end
};

// Hashes every file of every group (the first `limit` bytes of each, or the
// whole file in parts) on the hashing threads, the longest parts first, then
// splits each group by digest. Files that cannot be read drop out; only
// parts of at least two files are kept, in the groups' order and, inside a
// group, in the order of their first file.
std::vector<std::vector<Found>> splitByHash(const std::vector<std::vector<Found>>& groups,
                                            std::optional<std::uint64_t> limit, const ScanContext& context) {
    std::vector<const Found*> flat;
    for (const auto& g : groups)
        for (const auto& f : g) flat.push_back(&f);
    std::vector<HashPart> parts;
    std::vector<std::size_t> firstPart;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        firstPart.push_back(parts.size());
        if (limit) {
            parts.push_back({i, 0, *limit});
            continue;
        }
        // Bytes the file gained since the walk belong to its last part: a
        // file that grew is never taken for a copy of one that did not.
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(flat[i]->size, 0));
        for (std::uint64_t offset = 0;; offset += kHashPart) {
            const bool last = size - offset <= kHashPart;
            parts.push_back({i, offset, last ? UINT64_MAX : kHashPart});
            if (last) break;
        }
    }
    firstPart.push_back(parts.size());
    std::vector<std::size_t> longestFirst(parts.size());
    for (std::size_t i = 0; i < longestFirst.size(); ++i) longestFirst[i] = i;
    auto partBytes = [&](const HashPart& p) {
        return std::min<std::uint64_t>(p.length, static_cast<std::uint64_t>(flat[p.file]->size) - p.offset);
    };
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [&](std::size_t a, std::size_t b) { return partBytes(parts[a]) > partBytes(parts[b]); });
    std::vector<std::optional<std::string>> partDigests(parts.size());
    std::atomic<std::size_t> claimed{0};
    // Each claim writes its own slot only; the threads are joined before the
    // slots are read.
    auto hashSome = [&] {
        for (std::size_t k = claimed++; k < longestFirst.size() && !context.stopRequested(); k = claimed++) {
            const HashPart& p = parts[longestFirst[k]];
            if (auto d = Sha256::hashFilePart(flat[p.file]->path, p.offset, p.length, context.stop))
                partDigests[longestFirst[k]] = std::move(*d);
        }
    };
    {
        const std::size_t helpers = std::min({kHashThreads, CpuBudget::usableCores(), parts.size()});
        std::vector<std::jthread> threads;
        for (std::size_t t = 1; t < helpers; ++t) threads.emplace_back(hashSome);
        hashSome();
    }
    std::vector<std::optional<std::string>> digests(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) {
        std::string whole;
        bool complete = true;
        for (std::size_t p = firstPart[i]; p < firstPart[i + 1] && complete; ++p) {
            complete = partDigests[p].has_value();
            if (complete) whole += *partDigests[p];
        }
        if (complete) digests[i] = std::move(whole);
    }

    std::vector<std::vector<Found>> out;
    std::size_t next = 0;
    for (const auto& g : groups) {
        std::map<std::string, std::vector<Found>> byDigest;
        std::vector<std::string> order;
        for (const auto& f : g) {
            const auto& d = digests[next++];
            if (!d) continue;
            auto [it, inserted] = byDigest.try_emplace(*d);
            if (inserted) order.push_back(*d);
            it->second.push_back(f);
        }
        for (const auto& d : order)
            if (byDigest[d].size() >= 2) out.push_back(std::move(byDigest[d]));
    }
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
    // The Mac's folders and the desktop's of the same kinds
    // ("Téléchargements"); a file seen twice counts once by its identity.
    using Kind = UserFolders::Kind;
    for (const fs::path& root : UserFolders::places(context.env, {Kind::download, Kind::desktop, Kind::documents})) {
        (void)RecordedWalks::walkFolder(
            context.recordedWalks(), root.string(),
            [&](const FileWalker::Entry& e) {
                if (e.depth == 0) return FileWalker::WalkAction::proceed;
                if (e.isHidden || skippedName(e.name) || isPhotosLibrary(e.name))
                    return FileWalker::WalkAction::skipDescendants;
                if (!e.isFile() || e.logicalSize < static_cast<std::uint64_t>(kDuplicateMinBytes))
                    return FileWalker::WalkAction::proceed;
                // The first name of a physical file stands for it.
                if (!seen.insert({e.device, e.inode}).second) return FileWalker::WalkAction::proceed;
                const auto size = static_cast<std::int64_t>(e.logicalSize);
                const bool freesNothing = e.stat->st_nlink > 1 || e.allocatedSize == 0;
                bySize[size].push_back({fs::path(std::string(e.path)), mtimeOf(e.stat), size, freesNothing});
                return FileWalker::WalkAction::proceed;
            },
            {}, {}, context.stop);
    }

    std::vector<std::vector<Found>> sizeGroups;
    for (auto& [size, files] : bySize) {
        if (files.size() < 2) continue;
        if (onProgress) onProgress(L("scan.step.comparing", files.front().path.filename().string()));
        sizeGroups.push_back(std::move(files));
    }
    const auto heads = splitByHash(sizeGroups, kDuplicateHeadBytes, context);
    auto identical = splitByHash(heads, std::nullopt, context);
    if (context.stopRequested()) return {};

    std::vector<ScanItem> items;
    for (auto& same : identical) {
        // A copy whose removal frees nothing is the one to keep; among equals
        // the most recently modified. Only copies that really free their
        // data are offered.
        std::stable_sort(same.begin(), same.end(), [](const Found& a, const Found& b) {
            if (a.freesNothing != b.freesNothing) return a.freesNothing;
            return a.modified > b.modified;
        });
        const Found& keeper = same.front();
        for (std::size_t i = 1; i < same.size(); ++i) {
            if (same[i].freesNothing) continue;
            ScanItem item;
            item.url = FileUrl::file(same[i].path);
            item.name = same[i].path.filename().string();
            item.detail = L("item.detail.sameAsFmt", keeper.path.filename().string());
            item.size = same[i].size;
            item.fileCount = 1;
            item.cost = CostTag::needsConfirm;
            item.recommend = false;
            item.keptURL = FileUrl::file(keeper.path);
            items.push_back(std::move(item));
        }
    }
    sortLargestFirst(items);
    return items;
}

}  // namespace tessary::ScanEngine
