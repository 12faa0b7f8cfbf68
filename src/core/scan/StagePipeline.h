#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/model/GroupKind.h"
#include "core/model/ScanGroup.h"
#include "core/scan/ScanContext.h"

namespace tessary::ScanEngine {

// One scan stage: the text key of its label, the kinds of group it can
// return (in the order it returns them), and the collector run.
struct Stage {
    std::string step;
    std::vector<GroupKind> kinds;
    std::function<std::vector<ScanGroup>(const ScanContext&, const Progress&)> run;
};

// The result slots of one run of stages. Each stage writes its own slot once;
// the lock guards the slots and the finished count only, and the progress
// callback is never called while it is held.
class StageSink {
public:
    StageSink(std::size_t total, Progress onProgress);

    // Stores the groups of stage `index` and reports "scan.step.doneFmt"
    // (label, finished count, total) outside the lock.
    void finish(std::size_t index, std::vector<ScanGroup> groups, const std::string& step);
    // The slots concatenated in stage order.
    std::vector<ScanGroup> collected() const;
    std::size_t done() const;

private:
    mutable std::mutex lock_;
    std::vector<std::vector<ScanGroup>> results_;
    std::size_t done_ = 0;
    std::size_t total_ = 0;
    Progress onProgress_;
};

// Runs the stages and returns their groups in stage order, whatever order
// they finish in. Concurrent runs go through the shared work pool, whose
// loops also run on the calling thread, so stages that start parallel loops
// of their own cannot starve it. Blocks until every started stage has
// returned; once the context's stop is requested no further stage starts
// (those stages report nothing).
std::vector<ScanGroup> runStages(std::span<const Stage> stages, const ScanContext& context, bool concurrent,
                                 const Progress& onProgress);

// Every kind in the order the results are shown.
const std::vector<GroupKind>& displayOrder();
// The kinds whose stages read locations a Mac guards behind Full Disk Access.
bool isFDAGated(GroupKind kind);
const std::vector<GroupKind>& fdaGatedKinds();

// The position of a kind in displayOrder (19 for a kind not listed).
std::size_t displayPosition(GroupKind kind);
// A stable sort of groups into display order.
std::vector<ScanGroup> ordered(std::vector<ScanGroup> groups);

// The stages of `table`, in table order, that return at least one gated kind.
std::vector<Stage> fdaStages(std::span<const Stage> table);

// Folds a Full Disk Access top-up result into an earlier one: gated kinds
// come only from `fresh`; other kinds keep their earlier group unless
// `fresh` brings one. The result is in display order.
std::vector<ScanGroup> merge(const std::vector<ScanGroup>& fresh, const std::vector<ScanGroup>& earlier);

// Gives every path to at most one item, so that no file is offered twice and
// no total counts a byte twice: walking the groups in their order, an item
// whose paths (url and extra URLs) equal, lie inside or hold a path of an item
// already kept is left out, and a group left empty goes. Items that can be
// cleaned claim their paths before read-only ones, which are only shown.
std::vector<ScanGroup> withoutSharedPaths(std::vector<ScanGroup> groups);

// One group of `kind` holding `items`, or no group when there are none.
std::vector<ScanGroup> groupOf(GroupKind kind, std::vector<ScanItem> items);

}  // namespace tessary::ScanEngine
