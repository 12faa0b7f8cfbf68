#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/model/GroupKind.h"
#include "core/model/ScanItem.h"
#include "core/rules/RulePack.h"
#include "core/scan/ScanContext.h"

namespace tessary::ScanEngine {

// The generic evaluation of rule-pack entries: each entry names a location
// and how to turn what lies there into items.

// Where an entry's path points: "~" and "~/rest" below the home folder,
// "$XDG_DATA_HOME/rest" below the user's data folder (the context's, else
// ~/.local/share), an absolute path below the context's system root.
std::filesystem::path resolveRulePath(const std::string& path, const ScanContext& context);
// The folders an entry's path names: one, but for a path into one of the
// Mac's user folders ("~/Downloads", "~/Movies/..."), which names the Mac's
// folder and the desktop's folder of that kind (user-dirs.dirs, say
// "~/Téléchargements") where it is another.
std::vector<std::filesystem::path> resolveRulePaths(const std::string& path, const ScanContext& context);

// The items of one entry (root, children or name-pattern level), measured,
// excluded, floored, size-ordered and guarded; never one ProtectedFolders
// covers. A "*" component of the path
// stands for each folder found at that place, in name order; a name-pattern
// entry takes its candidates no deeper than its maxDepth, only of the kind
// its `only` names and only when older than its olderThanHours.
std::vector<ScanItem> ruleItems(const RuleEntry& entry, const ScanContext& context, const Progress& onProgress);
// The items of every generic entry of the group of `kind`, in pack order.
std::vector<ScanItem> ruleGroupItems(GroupKind kind, const ScanContext& context, const Progress& onProgress);

// The developer caches of the pack's non-generic devCache entries and the
// obsolete editor extensions, largest first.
std::vector<ScanItem> devCacheItems(const ScanContext& context, const Progress& onProgress);

// The first stage: user caches, dot-caches, user logs, the Xcode family,
// the generic systemCache entries, photo-library caches and the
// administrator items, in the system-cache order.
std::vector<ScanItem> systemCacheItems(const ScanContext& context, const Progress& onProgress);

}  // namespace tessary::ScanEngine
