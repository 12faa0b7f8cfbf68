#pragma once

#include <span>
#include <vector>

#include "core/model/ScanGroup.h"
#include "core/scan/ScanContext.h"
#include "core/scan/StagePipeline.h"

namespace tessary::ScanEngine {

// The fifteen stages of the quick scan, in their fixed order, and the entry
// points that run them. Every entry point blocks its calling thread until all
// of its stages have returned; the context's stop token ends it early.

const std::vector<Stage>& stages();
// The stages that read locations gated by Full Disk Access (appLeftover,
// deviceBackups, mailAttachments, trash).
std::vector<Stage> fdaStages();

// The context with the folders several stages walk (Downloads, Desktop,
// Documents, the personal folders and the home's unexplained folders) to be
// walked once and shared, unless it already shares some. The scans below
// take it themselves; a caller that runs the stages its own way takes it
// first.
ScanContext withSharedWalks(ScanContext context);

// All stages side by side, in display order, without the groups the quick
// review hides (unknown large folders, read-only items outside app leftovers).
std::vector<ScanGroup> scanQuick(const ScanContext& context, const Progress& onProgress);
// The same run with every group.
std::vector<ScanGroup> scan(const ScanContext& context, const Progress& onProgress);
// The Full Disk Access top-up: the gated stages only, in display order.
std::vector<ScanGroup> scanFDAOnly(const ScanContext& context, const Progress& onProgress);

// Collectors whose locations come entirely from the rule pack.
std::vector<ScanItem> browserCacheItems(const ScanContext& context, const Progress& onProgress);
std::vector<ScanItem> appDataCacheItems(const ScanContext& context);

}  // namespace tessary::ScanEngine
