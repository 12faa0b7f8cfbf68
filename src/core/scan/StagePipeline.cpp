#include "core/scan/StagePipeline.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/i18n/Localization.h"
#include "platform/WorkPool.h"

namespace tessary::ScanEngine {

StageSink::StageSink(std::size_t total, Progress onProgress)
    : results_(total), total_(total), onProgress_(std::move(onProgress)) {}

void StageSink::finish(std::size_t index, std::vector<ScanGroup> groups, const std::string& step) {
    std::size_t finished = 0;
    {
        std::lock_guard guard(lock_);
        if (index < results_.size()) results_[index] = std::move(groups);
        finished = ++done_;
    }
    // Built and sent outside the lock: the callback may block on its own
    // locks (a state object hopping threads) and must not hold up the others.
    if (onProgress_) {
        onProgress_(L("scan.step.doneFmt", L(step), std::to_string(finished), std::to_string(total_)));
    }
}

std::vector<ScanGroup> StageSink::collected() const {
    std::vector<std::vector<ScanGroup>> copy;
    {
        std::lock_guard guard(lock_);
        copy = results_;
    }
    std::vector<ScanGroup> out;
    for (auto& slot : copy) {
        for (auto& g : slot) out.push_back(std::move(g));
    }
    return out;
}

std::size_t StageSink::done() const {
    std::lock_guard guard(lock_);
    return done_;
}

std::vector<ScanGroup> runStages(std::span<const Stage> stages, const ScanContext& context, bool concurrent,
                                 const Progress& onProgress) {
    StageSink sink(stages.size(), onProgress);
    auto runOne = [&](std::size_t i) {
        const Stage& stage = stages[i];
        std::vector<ScanGroup> groups;
        if (stage.run) groups = stage.run(context, onProgress);
        sink.finish(i, std::move(groups), stage.step);
    };
    if (concurrent) {
        WorkPool::shared().parallelFor(stages.size(), runOne, 0, context.stop);
    } else {
        for (std::size_t i = 0; i < stages.size(); ++i) {
            if (context.stopRequested()) break;
            runOne(i);
        }
    }
    return sink.collected();
}

const std::vector<GroupKind>& displayOrder() {
    static const std::vector<GroupKind> order = {
        GroupKind::systemCache,     GroupKind::devCache,     GroupKind::browserCache,   GroupKind::simRuntime,
        GroupKind::modelCache,      GroupKind::appData,      GroupKind::imCache,        GroupKind::imMedia,
        GroupKind::imFiles,         GroupKind::appLeftover,  GroupKind::largeDownloads, GroupKind::deviceBackups,
        GroupKind::mailAttachments, GroupKind::trash,        GroupKind::duplicates,     GroupKind::languageFiles,
        GroupKind::repoArtifacts,   GroupKind::unknownLarge, GroupKind::deepAnalysis,
    };
    return order;
}

const std::vector<GroupKind>& fdaGatedKinds() {
    static const std::vector<GroupKind> kinds = {GroupKind::appLeftover, GroupKind::deviceBackups,
                                                 GroupKind::mailAttachments, GroupKind::trash};
    return kinds;
}

bool isFDAGated(GroupKind kind) {
    const auto& kinds = fdaGatedKinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::size_t displayPosition(GroupKind kind) {
    const auto& order = displayOrder();
    auto it = std::find(order.begin(), order.end(), kind);
    return it == order.end() ? 19 : static_cast<std::size_t>(it - order.begin());
}

std::vector<ScanGroup> ordered(std::vector<ScanGroup> groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const ScanGroup& a, const ScanGroup& b) {
        return displayPosition(a.kind) < displayPosition(b.kind);
    });
    return groups;
}

std::vector<Stage> fdaStages(std::span<const Stage> table) {
    std::vector<Stage> out;
    for (const Stage& s : table) {
        if (std::any_of(s.kinds.begin(), s.kinds.end(), isFDAGated)) out.push_back(s);
    }
    return out;
}

std::vector<ScanGroup> merge(const std::vector<ScanGroup>& fresh, const std::vector<ScanGroup>& earlier) {
    std::map<GroupKind, ScanGroup> byKind;
    for (const ScanGroup& g : earlier) {
        if (isFDAGated(g.kind)) continue;
        byKind[g.kind] = g;
    }
    for (const ScanGroup& g : fresh) byKind[g.kind] = g;
    std::vector<ScanGroup> out;
    out.reserve(byKind.size());
    for (auto& [kind, group] : byKind) out.push_back(std::move(group));
    return ordered(std::move(out));
}

std::vector<ScanGroup> groupOf(GroupKind kind, std::vector<ScanItem> items) {
    if (items.empty()) return {};
    return {ScanGroup{.kind = kind, .items = std::move(items)}};
}

}  // namespace tessary::ScanEngine
