#pragma once

#include <filesystem>
#include <vector>

#include "core/model/ScanGroup.h"
#include "core/model/ScanItem.h"
#include "core/scan/DeepDirectoryScanner.h"
#include "core/scan/ScanContext.h"

namespace tessary::ScanEngine {

// The deep (AI) mode of the disk scan: instead of the rule-driven stages it
// measures the big folders below a fixed list of roots and returns the most
// specific and largest of them as one deepAnalysis group, every item
// pre-excluded, not recommended and marked as needing confirmation, so that
// nothing is planned for cleaning by default. Each root left out for lying on
// another file system is told through `onProgress`
// ("scan.step.skippedMountFmt") before the measuring starts. Blocks the calling thread; the
// measurement runs on up to four workers of the shared pool, which also call
// `onProgress`. Cancelled through context.stop: a cancelled scan returns no
// groups.
[[nodiscard]] std::vector<ScanGroup> scanDeep(const ScanContext& context, const Progress& onProgress = {});

// The roots of the deep scan: nineteen in a fixed order (some nested in
// others; the measurer folds those into the outer walk), then, by path, the
// home's top-level folders that are no known place and the application data
// folders below ~/.local/share. A root on another mounted file system than
// the home (the system root for the machine-wide ones), such as a network
// share mounted at ~/nas, is left out: it holds no space of this disk.
struct DeepScanRoots {
    std::vector<std::filesystem::path> measured;
    std::vector<std::filesystem::path> otherFileSystem;  // left out, in root order
};
[[nodiscard]] DeepScanRoots deepScanRootsWithSkipped(const ScanContext& context);
[[nodiscard]] std::vector<std::filesystem::path> deepScanRoots(const ScanContext& context);

// What the deep scan hands to the measurer besides the roots.
[[nodiscard]] DeepDirectoryScanner::Request deepScanRequest(const ScanContext& context);

// Keeps, from the measurer's probes, the deepest of nested folders and one of
// repeated ones, then the 32 largest (larger first; equal sizes deeper first,
// then in the measurer's order).
[[nodiscard]] std::vector<DeepDirectoryScanner::Probe> selectDeepFolders(
    std::vector<DeepDirectoryScanner::Probe> probes);

// The deepAnalysis item of one selected folder.
[[nodiscard]] ScanItem deepItem(const DeepDirectoryScanner::Probe& probe, const std::filesystem::path& home,
                                Date now = std::chrono::system_clock::now());

}  // namespace tessary::ScanEngine
