#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/apps/AppInventoryEntry.h"
#include "core/apps/AppResidualScanner.h"
#include "core/apps/CaskZapStore.h"
#include "core/model/ScanItem.h"
#include "core/rules/LaunchItemAudit.h"
#include "core/rules/SystemLocations.h"
#include "core/scan/ScanContext.h"

namespace tessary::ScanEngine {

// The app-leftover stage: data that removed applications left in the user's
// Library, and launch agents and daemons whose program is gone. Runs on the
// stage's worker thread; the only state is the app inventory file, read once
// and rewritten once per call of appLeftoverItems.

// The fixed Application Support folder names that are never examined.
[[nodiscard]] bool isReservedSupportFolder(std::string_view name);

// Data folders in the user's Application Support folder that no installed app
// owns (recommended when the previous inventory names the removed app that
// owned them), then the container, associated-data and shared-container
// leftovers of the residual scanner, all largest first. Rewrites the
// inventory at `inventoryFile` with the current apps and the removed ones
// that still have data on disk.
[[nodiscard]] std::vector<ScanItem> appLeftoverItems(const ScanContext& context,
                                                     const std::vector<AppInventoryEntry>& installed,
                                                     const std::filesystem::path& inventoryFile);

// Property lists in the user's launch agents and the system's launch agents
// and daemons whose program no longer exists, in folder order, then path
// order. The system ones need the administrator script.
[[nodiscard]] std::vector<ScanItem> brokenLaunchItems(const std::filesystem::path& home,
                                                      const SystemLocations::Roots& roots,
                                                      const LaunchItemAudit::FileAccess& files);

// Where the sandbox-container search takes its attribution rules from; an
// absent list means the built-in cask table or the rule pack's own list.
struct ContainerLeftoverSources {
    std::optional<std::vector<CaskZapEntry>> casks{};
    std::optional<std::vector<AppContainerRule>> supplementalRules{};
    std::optional<std::vector<IMAppRule>> imRules{};
    std::int64_t minSize = AppResidualScanner::kContainerMinSize;
};

// The sandbox-container part of the leftover search in one call: the
// containers of at least `minSize` whose apps are not installed, largest
// first. No stage calls it; the stage reaches the containers through
// appLeftoverItems.
[[nodiscard]] std::vector<ScanItem> appContainerLeftoverItems(const ScanContext& context,
                                                              const std::vector<AppInventoryEntry>& installed,
                                                              const std::vector<AppInventoryEntry>& previous,
                                                              const ContainerLeftoverSources& sources = {});

// The data of desktop apps removed since an earlier scan recorded them
// (RemovedDesktopApps, over the environment's data folder), as scan items:
// offered, never preselected, each with the evidence the cleaner checks
// again before it moves the item to the Trash.
[[nodiscard]] std::vector<ScanItem> removedDesktopAppItems(const ScanContext& context);

// The stage's whole run: the installed inventory, the leftovers against the
// inventory file of the environment, the removed desktop apps' data, then
// the broken launch items.
[[nodiscard]] std::vector<ScanItem> appLeftoverStageItems(const ScanContext& context);

}  // namespace tessary::ScanEngine
