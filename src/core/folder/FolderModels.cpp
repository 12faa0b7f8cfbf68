/*
 * Holds the logic of the folder scan's results: how a file's place is shown, how stages are named,
 * and how groups of duplicate and similar files keep one file and offer the rest for removal. When
 * another keeper is chosen, FolderScanResult::makeKeeper changes the group, carries an identical
 * duplicate's new keeper into the similar groups, and then rebuilds the compression lists. The
 * rebuild starts from a snapshot taken before its first change, so choices can be switched back
 * and forth without losing candidates. Files are matched by their url throughout.
 */
#include "core/folder/FolderModels.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tessary {

namespace {

namespace fs = std::filesystem;

// Splits a path into its normalized parts: "/a/./b/" gives "/", "a" and "b". The trailing slash
// yields an empty last part, which is dropped so that it cannot spoil a comparison.
std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p.lexically_normal())
        if (!c.empty()) out.push_back(c.string());
    return out;
}

std::string tilde(const std::string& folder, const std::string& home) {
    if (home.empty() || home == "/") return folder;
    if (folder == home) return "~";
    // The character after the prefix must be a slash, or with the home "/home/me" the folder
    // "/home/me2" would become "~2". The index is valid because the equal case has already
    // returned.
    if (!folder.starts_with(home) || folder[home.size()] != '/') return folder;
    std::string out("~");
    out.append(folder, home.size());
    return out;
}

std::string lowerExtension(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // Empty for a name without an extension and for a hidden name such as ".jpg", so two such
    // files compare as having the same extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

template <typename Group>
std::vector<FolderMediaFile> removableOf(const Group& g) {
    std::vector<FolderMediaFile> out;
    for (const auto& m : g.members)
        if (m.url != g.keeper.url) out.push_back(m);
    return out;
}

// Returns the former keeper, or none when the url is already the keeper or is not in the group.
// The members keep their order, so the first one remains the keeper the group was built with;
// refreshCompressCandidates depends on that.
template <typename Group>
std::optional<FolderMediaFile> makeKeeperOf(Group& g, std::string_view url) {
    if (g.keeper.url == url) return std::nullopt;
    for (const auto& m : g.members)
        if (m.url == url) return std::exchange(g.keeper, m);
    return std::nullopt;
}

// Indexed by the numeric value of FolderScanStage in both directions, so the order here must
// follow the enumerators.
constexpr std::array<std::string_view, 4> kStageNames{"enumerate", "dedup", "similar", "compress"};

}  // namespace

std::string FolderMediaFile::location(const std::optional<std::string>& root, const std::string& home) const {
    const fs::path folderPath = fs::path(url).parent_path();
    std::string folder = folderPath.string();
    if (!root) return tilde(folder, home);
    const auto rootParts = components(*root);
    const auto folderParts = components(folderPath);
    // Compares whole parts, so "/x/Pics2" is not taken to lie under "/x/Pics". A root of a single
    // part, such as "/", has no folder name to show and falls through to the home form.
    if (rootParts.size() > 1 && folderParts.size() >= rootParts.size() &&
        std::equal(rootParts.begin(), rootParts.end(), folderParts.begin())) {
        // With the root "/x/Pics", a file in "/x/Pics/2020/May" is shown as "Pics/2020/May", and
        // one directly in the root as "Pics".
        std::string out = rootParts.back();
        for (auto i = rootParts.size(); i < folderParts.size(); ++i) out.append("/").append(folderParts[i]);
        return out;
    }
    return tilde(folder, home);
}

std::string_view rawValue(FolderScanStage stage) { return kStageNames.at(static_cast<std::size_t>(stage)); }

std::string titleKey(FolderScanStage stage) { return "folder.stage." + std::string(rawValue(stage)); }

std::optional<FolderScanStage> folderScanStage(std::string_view raw) {
    for (std::size_t i = 0; i < kStageNames.size(); ++i)
        if (kStageNames[i] == raw) return static_cast<FolderScanStage>(i);
    return std::nullopt;
}

FolderDupGroup::FolderDupGroup(FolderMediaFile keeperFile, const std::vector<FolderMediaFile>& removableFiles,
                               bool review, std::set<std::string> segments, std::map<std::string, double> durations)
    : keeper(std::move(keeperFile)),
      requiresReview(review),
      segmentURLs(std::move(segments)),
      videoDurations(std::move(durations)) {
    // Copies the keeper member, as the parameter has been moved from. Putting it first marks it as
    // the scan-time keeper.
    members.push_back(keeper);
    members.insert(members.end(), removableFiles.begin(), removableFiles.end());
}

std::vector<FolderMediaFile> FolderDupGroup::removable() const { return removableOf(*this); }

std::optional<FolderMediaFile> FolderDupGroup::makeKeeper(std::string_view url) { return makeKeeperOf(*this, url); }

FolderSimilarGroup::FolderSimilarGroup(FolderMediaFile keeperFile, const std::vector<FolderMediaFile>& removableFiles)
    : keeper(std::move(keeperFile)) {
    members.push_back(keeper);
    members.insert(members.end(), removableFiles.begin(), removableFiles.end());
}

std::vector<FolderMediaFile> FolderSimilarGroup::removable() const { return removableOf(*this); }

std::optional<FolderMediaFile> FolderSimilarGroup::makeKeeper(std::string_view url) { return makeKeeperOf(*this, url); }

// Swaps a file in place, keeping its position, and lets the keeper follow if it was that file. A
// group without the old file is left alone.
void FolderSimilarGroup::replace(const FolderMediaFile& old, const FolderMediaFile& replacement) {
    auto it = std::ranges::find(members, old.url, &FolderMediaFile::url);
    if (it == members.end()) return;
    *it = replacement;
    // The old file must not be a reference into members: the assignment above would already have
    // changed its url and this test would miss the keeper.
    if (keeper.url == old.url) keeper = replacement;
}

bool FolderScanResult::isEmpty() const {
    return duplicateGroups.empty() && similarGroups.empty() && compressiblePhotos.empty() && slimmableVideos.empty();
}

std::optional<FolderMediaFile> FolderScanResult::makeKeeper(std::string_view url, KeeperGroupKind kind) {
    const auto holds = [&](const auto& g) {
        return std::ranges::find(g.members, url, &FolderMediaFile::url) != g.members.end();
    };
    std::optional<FolderMediaFile> previous;
    if (kind == KeeperGroupKind::duplicate) {
        auto it = std::ranges::find_if(duplicateGroups, holds);
        if (it == duplicateGroups.end()) return std::nullopt;
        previous = it->makeKeeper(url);
        if (!previous) return std::nullopt;
        // Only a group that needs no review passes its new keeper on; the similar groups then list
        // that file in place of the former keeper.
        if (!it->requiresReview)
            for (auto& s : similarGroups) s.replace(*previous, it->keeper);
    } else {
        auto it = std::ranges::find_if(similarGroups, holds);
        if (it == similarGroups.end()) return std::nullopt;
        previous = it->makeKeeper(url);
        if (!previous) return std::nullopt;
    }
    // Reached only after a keeper has changed; the early returns leave the compression lists as
    // they were.
    refreshCompressCandidates();
    return previous;
}

void FolderScanResult::refreshCompressCandidates() {
    // Taken once, before the lists below are first rewritten. Each later refresh starts from it,
    // so going from keeper A to B and back to A restores A's candidates, while changes made to the
    // lists in between are overwritten.
    if (!scannedCompressCandidates_)
        scannedCompressCandidates_ = CompressCandidates{compressiblePhotos, slimmableVideos, videoDurations};
    const auto& scanned = *scannedCompressCandidates_;

    // A candidate of the scan-time keeper of an identical-bytes group passes to
    // the new keeper when both have the same extension: re-encoding output
    // depends on the container the name declares.
    std::unordered_map<std::string, FolderMediaFile> substitution;
    for (const auto& g : duplicateGroups) {
        if (g.requiresReview) continue;
        const auto& first = g.members.front();
        // If a.jpg was the scan-time keeper, b.JPG inherits its candidate but b.jpeg does not;
        // a.jpg is then removable, and its candidate is dropped.
        if (first.url != g.keeper.url && lowerExtension(first.url) == lowerExtension(g.keeper.url))
            substitution.emplace(first.url, g.keeper);
    }
    // Files offered for removal are not offered for compression as well. Groups that need review
    // count here too, although they substitute nothing.
    std::unordered_set<std::string> excluded;
    for (const auto& g : duplicateGroups)
        for (const auto& m : g.removable()) excluded.insert(m.url);
    for (const auto& g : similarGroups)
        for (const auto& m : g.removable()) excluded.insert(m.url);

    // The references returned point into the snapshot or the substitution map, not into the lists
    // being cleared and refilled.
    const auto substitute = [&](const FolderMediaFile& f) -> const FolderMediaFile& {
        const auto it = substitution.find(f.url);
        return it == substitution.end() ? f : it->second;
    };
    compressiblePhotos.clear();
    for (const auto& p : scanned.photos) {
        const auto& f = substitute(p);
        // The exclusion is tested after the substitution: the former keeper is itself removable by
        // now, and testing it first would lose the candidate its successor should take over.
        if (!excluded.contains(f.url)) compressiblePhotos.push_back(f);
    }
    slimmableVideos.clear();
    for (const auto& v : scanned.videos) {
        const auto& f = substitute(v.file);
        // The savings and crop track measured for the former keeper still hold, since the
        // substitute has the same bytes.
        if (!excluded.contains(f.url)) slimmableVideos.push_back({f, v.savedBytes, v.cropTrack});
    }
    videoDurations.clear();
    for (const auto& [u, seconds] : scanned.durations) {
        const auto it = substitution.find(u);
        // The duration moves to the new keeper's url; if that url already has an entry, emplace
        // keeps the existing one.
        videoDurations.emplace(it == substitution.end() ? u : it->second.url, seconds);
    }
}

}  // namespace tessary
