/*
 * Runs a table of stages, side by side or one after another, and turns their findings into one
 * list of groups. Each stage reports to a StageSink, which stores its groups under the stage's
 * table index, so the result follows the table whatever order the stages finish in. The remaining
 * functions work on finished groups: they sort them for display, drop items whose paths overlap,
 * and merge a run of the gated stages into earlier results. Ordering has to come before the
 * overlap check, because among equals the first item to claim a path keeps it.
 */
#include "core/scan/StagePipeline.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "core/i18n/Localization.h"
#include "core/support/SystemLog.h"
#include "platform/TaskFailure.h"
#include "platform/WorkPool.h"

namespace tessary::ScanEngine {

// All slots exist from the start, so finish only fills one and the vector never grows while stages
// run.
StageSink::StageSink(std::size_t total, Progress onProgress)
    : results_(total), total_(total), onProgress_(std::move(onProgress)) {}

void StageSink::finish(std::size_t index, std::vector<ScanGroup> groups, const std::string& step) {
    std::size_t finished = 0;
    {
        std::lock_guard guard(lock_);
        // An index outside the table loses its groups but still counts as finished.
        if (index < results_.size()) results_[index] = std::move(groups);
        // Taken under the lock, so each call gets its own number. The messages go out after it is
        // released, so "4 of 15" may arrive before "3 of 15".
        finished = ++done_;
    }
    // Built and sent outside the lock: the callback may block on its own
    // locks (a state object hopping threads) and must not hold up the others.
    if (onProgress_) {
        onProgress_(L("scan.step.doneFmt", L(step), std::to_string(finished), std::to_string(total_)));
    }
}

// Copies under the lock and flattens outside it. The slots stay filled, so it can be called again,
// and a stage that has not finished adds nothing.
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
    // Captures the sink and the arguments by reference, so no call may outlive runStages; both
    // branches below have to finish their calls before it returns.
    auto runOne = [&](std::size_t i) {
        const Stage& stage = stages[i];
        std::vector<ScanGroup> groups;
        // A stage that stops by an error (a bug, a library's assertion, a
        // failed allocation) finds nothing; the other stages' findings stand.
        try {
            if (stage.run) groups = stage.run(context, onProgress);
        } catch (...) {
            groups.clear();
            // The reason is read inside the handler, while the exception is still the current one.
            SystemLog::sink()(LogLevel::error, "Scan",
                              "The scan stage " + stage.step + " stopped: " + TaskFailure::currentReason());
        }
        // Reached after success, failure and an empty run function alike, so the progress count
        // advances for each stage that was started.
        sink.finish(i, std::move(groups), stage.step);
    };
    if (concurrent) {
        WorkPool::shared().parallelFor(stages.size(), runOne, 0, context.stop);
    } else {
        for (std::size_t i = 0; i < stages.size(); ++i) {
            // Checked between stages only; a stage already running has to watch the context
            // itself.
            if (context.stopRequested()) break;
            runOne(i);
        }
    }
    // After a stop this holds the groups of the stages that did finish.
    return sink.collected();
}

namespace {

// Paths claimed by kept items, with the two overlap tests the claim needs.
class PathClaims {
public:
    static std::string keyOf(const FileUrl& url) {
        // Works on the text alone, without resolving symbolic links: "/a/b/../c/" becomes "/a/c".
        // Trailing slashes go so that both spellings of a folder give one key.
        std::string path = url.path.lexically_normal().string();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }

    bool overlaps(const std::string& path) const {
        // The path itself or a folder above it.
        for (std::string_view p = path; !p.empty();) {
            // For "/a/b/c" this tests "/a/b/c", "/a/b" and "/a" in turn.
            if (claimed_.contains(p)) return true;
            const auto slash = p.rfind('/');
            if (slash == std::string_view::npos || slash == 0) break;
            p = p.substr(0, slash);
        }
        // A claimed path below it: those sort right after "path/".
        const std::string below = path == "/" ? path : path + "/";
        // One lookup is enough, since keys sharing a prefix are adjacent. The added slash keeps
        // "/a/bc" from counting as below "/a/b", and the search starts past names like "/a/b-c",
        // which sort before "/a/b/".
        const auto next = claimed_.lower_bound(below);
        return next != claimed_.end() && next->starts_with(below);
    }

    // Claims the item's paths unless one overlaps a claimed path. The
    // privileged script removes only some files of a machine-wide folder
    // (rotated logs of /var/log, archived journals of /var/log/journal), and
    // those sets never meet: such items conflict only with the same folder.
    bool claim(const ScanItem& item) {
        // An item without a path (none of the scan's) shares nothing.
        std::vector<std::string> paths;
        auto add = [&](const FileUrl& url) {
            if (auto key = keyOf(url); !key.empty()) paths.push_back(std::move(key));
        };
        add(item.url);
        for (const FileUrl& extra : item.extraURLs) add(extra);
        // The two sets are never compared with each other, so an administrator item and an
        // ordinary one may name the same folder.
        auto& claimed = item.adminCleanup ? administrator_ : claimed_;
        for (const std::string& p : paths)
            if (item.adminCleanup ? administrator_.contains(p) : overlaps(p)) return false;
        // Inserted only after each path has passed, so a refused item claims nothing. An item's
        // own paths are not tested against one another.
        claimed.insert(paths.begin(), paths.end());
        return true;
    }

private:
    // The transparent comparator lets overlaps look up a string_view without building a string for
    // each parent folder.
    std::set<std::string, std::less<>> claimed_;
    std::set<std::string, std::less<>> administrator_;
};

}  // namespace

std::vector<ScanGroup> withoutSharedPaths(std::vector<ScanGroup> groups) {
    PathClaims claims;
    std::vector<std::vector<bool>> kept(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) kept[g].assign(groups[g].items.size(), false);
    // Items that are not read-only claim first, so a read-only item in an early group cannot push
    // out a removable one in a later group. Within a pass, the earlier group and then the earlier
    // item wins.
    for (const bool readOnlyPass : {false, true}) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const auto& items = groups[g].items;
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].readOnly == readOnlyPass) kept[g][i] = claims.claim(items[i]);
        }
    }
    std::vector<ScanGroup> out;
    out.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        ScanGroup group = std::move(groups[g]);
        std::vector<ScanItem> items;
        items.reserve(group.items.size());
        for (std::size_t i = 0; i < group.items.size(); ++i)
            if (kept[g][i]) items.push_back(std::move(group.items[i]));
        // A group that lost all its items, or came in empty, is left out.
        if (items.empty()) continue;
        group.items = std::move(items);
        out.push_back(std::move(group));
    }
    return out;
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
    // 19 is the number of kinds in displayOrder, so an unlisted kind sorts after the listed ones.
    // It has to grow with that list.
    return it == order.end() ? 19 : static_cast<std::size_t>(it - order.begin());
}

std::vector<ScanGroup> ordered(std::vector<ScanGroup> groups) {
    // Stable, so groups of the same kind keep their relative order.
    std::stable_sort(groups.begin(), groups.end(), [](const ScanGroup& a, const ScanGroup& b) {
        return displayPosition(a.kind) < displayPosition(b.kind);
    });
    return groups;
}

std::vector<Stage> fdaStages(std::span<const Stage> table) {
    std::vector<Stage> out;
    for (const Stage& s : table) {
        // One gated kind is enough to take the whole stage, including any other kinds it yields.
        if (std::any_of(s.kinds.begin(), s.kinds.end(), isFDAGated)) out.push_back(s);
    }
    return out;
}

std::vector<ScanGroup> merge(const std::vector<ScanGroup>& fresh, const std::vector<ScanGroup>& earlier) {
    std::map<GroupKind, ScanGroup> byKind;
    for (const ScanGroup& g : earlier) {
        // Earlier gated groups go even when the fresh run has none of that kind, so emptied ones
        // disappear. Earlier devCache and trash with a fresh mailAttachments give devCache and
        // mailAttachments.
        if (isFDAGated(g.kind)) continue;
        byKind[g.kind] = g;
    }
    // Comes second so that a fresh group replaces an earlier one of its kind; the map holds one
    // group per kind.
    for (const ScanGroup& g : fresh) byKind[g.kind] = g;
    std::vector<ScanGroup> out;
    out.reserve(byKind.size());
    for (auto& [kind, group] : byKind) out.push_back(std::move(group));
    // The map yields kinds in enum order, so they are put in display order before paths are
    // claimed.
    return withoutSharedPaths(ordered(std::move(out)));
}

std::vector<ScanGroup> groupOf(GroupKind kind, std::vector<ScanItem> items) {
    // No items means no group, so a stage that found nothing adds no empty group to the results.
    if (items.empty()) return {};
    return {ScanGroup{.kind = kind, .items = std::move(items)}};
}

}  // namespace tessary::ScanEngine
