#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/DirEvidence.h"
#include "core/model/ScanItem.h"
#include "core/scan/ScanContext.h"

namespace tessary::ScanEngine {

// Large folders no other stage explains, and the build artefacts of the code
// projects found inside them. Unknown items are never preselected; each
// carries the evidence the AI analysis later judges the folder by.

inline constexpr std::int64_t kUnknownLargeDefaultFloor = 268435456;  // 256 MiB
inline constexpr std::int64_t kArtifactFloor = 52428800;              // 50 MiB
inline constexpr std::size_t kUnknownCap = 20;

// The home's top-level names no stage measures whole: the Mac's Library
// and personal folders and the Linux settings, secrets and tool stores.
const std::set<std::string, std::less<>>& knownTopLevel();
// The same with the names of the user's own folders that lie in the home
// (the desktop's, as user-dirs.dirs names them: "Videos", "Téléchargements").
std::set<std::string, std::less<>> knownTopLevel(const Environment& env);
const std::set<std::string, std::less<>>& protectedExtensions();
// The children of ~/.local/share that hold secrets or have a stage of their
// own (keyrings, the Trash): never measured as unknown folders.
const std::set<std::string, std::less<>>& skippedDataStores();

// The evidence mark of a language toolchain store ("toolchain:rustup" for
// ~/.rustup and everything below it), so that the analysis knows installed
// toolchains from data; absent elsewhere.
std::optional<std::string> toolchainMark(const std::filesystem::path& path, const std::filesystem::path& home);
// Adds the toolchain mark of `path` to the evidence's markers.
void markToolchain(DirEvidence& evidence, const std::filesystem::path& path, const std::filesystem::path& home);

struct UnknownAndRepo {
    std::vector<ScanItem> unknown;
    std::vector<ScanItem> repo;
};

// What a folder looks like: file types, first entries, project markers,
// naming pattern and its largest sub-folders. With `walks`, a folder they
// recorded is read from the recording.
DirEvidence collectEvidence(const std::filesystem::path& path, const RecordedWalks* walks = nullptr);

ScanItem unknownItem(const std::filesystem::path& url, std::int64_t size, std::int64_t fileCount,
                     const ScanContext& context);
// The folder as one item, or its large children when they hold at least half
// of it.
std::vector<ScanItem> refineUnknown(const std::filesystem::path& folder, std::int64_t size, std::int64_t fileCount,
                                    std::int64_t floor, const ScanContext& context);
UnknownAndRepo candidateItems(const std::filesystem::path& root, std::int64_t minSize, const ScanContext& context,
                              const Progress& onProgress);
// Plain folders beside application bundles inside the application folders.
std::vector<std::filesystem::path> applicationPayloadCandidates(const std::vector<std::filesystem::path>& roots,
                                                                int maxDepth);
// The folders of the home the stage measures as candidates: its own folders
// that no other stage explains, the entries of the personal folders (Movies,
// Music, Pictures, Documents, Desktop, and the desktop's folders of those
// kinds, Videos among them) and go/src, in the stage's order.
std::vector<std::filesystem::path> unknownCandidateRoots(const Environment& env);
// Runs work once per root (in parallel when asked) and joins the results in
// root order.
UnknownAndRepo harvest(const std::vector<std::filesystem::path>& roots, bool concurrent,
                       const std::function<UnknownAndRepo(const std::filesystem::path&)>& work,
                       const ScanContext& context);
// The stage collector: unknown items (largest first, at most 20) and the
// repository artefacts (by section, then largest first).
UnknownAndRepo unknownAndRepoItems(const ScanContext& context, std::int64_t floor, const Progress& onProgress);

}  // namespace tessary::ScanEngine
