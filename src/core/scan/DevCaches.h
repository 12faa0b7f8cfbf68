#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model/ScanItem.h"
#include "core/scan/ScanContext.h"
#include "core/support/Json.h"

namespace tessary::ScanEngine {

// What the developer tools leave in the home folder: Xcode's per-project
// build folders, its caches, the compiler's module cache, device support,
// the build folders of coding-agent tools and the preview simulators; and
// the extension folders code editors have given up.

// Everything of the Xcode family, each part with its running guard, in this
// order: build folders, device support, the cache table, the compiler
// caches, agent build folders, preview devices. Reports
// "scan.step.derivedData" per DerivedData entry before measuring it.
std::vector<ScanItem> xcodeCacheItems(const ScanContext& context, const Progress& onProgress);

// "clang/ModuleCache" in the per-user cache folder; nothing without one.
std::optional<ScanItem> clangModuleCacheItem(const std::optional<std::filesystem::path>& cacheDirectory,
                                             std::int64_t minBytes);

// The "DerivedData" folders of the agent build tools' workspaces that no
// live agent holds; recommended after 7 idle days.
std::vector<ScanItem> agentDerivedDataItems(const std::filesystem::path& home, Date now, std::int64_t minBytes);
// Whether a live agent process owns the workspace (its lifecycle lock).
bool lifecycleLockHeld(const std::filesystem::path& workspace, Date now);

// At most one item: the preview simulators' device set.
std::vector<ScanItem> previewSimulatorItems(const std::filesystem::path& home, std::int64_t minBytes);

// The project name of a DerivedData folder ("My-App-abc123" -> "My-App").
std::string derivedDataProjectName(const std::string& folderName);

// Code editors' extension folders below the home folder, in visiting order.
struct EditorExtensionRoot {
    std::string dir;
    std::string name;
};
const std::vector<EditorExtensionRoot>& editorExtensionRoots();
// One item per editor whose ".obsolete" folders (not named by its
// "extensions.json") total at least `minBytes`.
std::vector<ScanItem> obsoleteExtensionItems(const std::filesystem::path& home, std::int64_t minBytes);

}  // namespace tessary::ScanEngine
