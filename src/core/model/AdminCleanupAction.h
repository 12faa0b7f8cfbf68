#pragma once

#include <array>
#include <span>

#include "core/model/ModelEnum.h"

namespace tessary {

// The operation the privileged cleanup script performs for one finding:
// remove a folder's contents, its files, its log files, the item itself, or
// erase the system's unified log; on Linux also the package manager's
// downloaded packages, the rotated system logs, the system journal's
// archived files and the core dumps of crashed programs. Raw value = case
// name.
enum class AdminCleanupAction {
    removeContents,
    removeFiles,
    removeLogFiles,
    removeItem,
    eraseUnifiedLog,
    removePackageDownloads,
    removeRotatedLogs,
    vacuumJournal,
    removeCoreDumps,
};

inline constexpr std::array<Json::EnumName<AdminCleanupAction>, 9> kAdminCleanupActionNames{{
    {AdminCleanupAction::removeContents, "removeContents"},
    {AdminCleanupAction::removeFiles, "removeFiles"},
    {AdminCleanupAction::removeLogFiles, "removeLogFiles"},
    {AdminCleanupAction::removeItem, "removeItem"},
    {AdminCleanupAction::eraseUnifiedLog, "eraseUnifiedLog"},
    {AdminCleanupAction::removePackageDownloads, "removePackageDownloads"},
    {AdminCleanupAction::removeRotatedLogs, "removeRotatedLogs"},
    {AdminCleanupAction::vacuumJournal, "vacuumJournal"},
    {AdminCleanupAction::removeCoreDumps, "removeCoreDumps"},
}};
constexpr std::span<const Json::EnumName<AdminCleanupAction>> enumNames(AdminCleanupAction) {
    return kAdminCleanupActionNames;
}

}  // namespace tessary
