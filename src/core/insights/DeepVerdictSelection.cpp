/*
 * Checks a reply's verdicts against the folders sent and turns them into the starting selection. A
 * caller should pass covers first: of does not reject a mismatch, it only skips verdicts whose id
 * or kind it cannot read. It builds the verdict map first and derives the sets and counts from
 * that.
 */
#include "core/insights/DeepVerdictSelection.h"

#include <algorithm>

#include "core/insights/DeepReportChecks.h"

namespace tessary {

bool DeepVerdictSelection::covers(const std::vector<InsightsService::ItemVerdict>& verdicts,
                                  const std::set<Uuid>& sent) {
    // This is what catches duplicates: for {A, B} sent, the verdicts A, A, B would still collapse
    // to {A, B} below, but they number 3, not 2.
    if (verdicts.size() != sent.size()) return false;
    std::set<Uuid> answered;
    for (const auto& v : verdicts) {
        // An unreadable id adds nothing, so the set ends up smaller than sent and the comparison
        // fails.
        if (auto id = Uuid::parse(v.id)) answered.insert(*id);
    }
    if (answered != sent) return false;
    return std::ranges::all_of(verdicts, [](const InsightsService::ItemVerdict& v) {
        return v.verdict && DeepReportChecks::verdictKind(*v.verdict) && !DeepReportChecks::trimmed(v.identity).empty();
    });
}

DeepVerdictSelection DeepVerdictSelection::of(const std::vector<InsightsService::ItemVerdict>& verdicts,
                                              const std::set<Uuid>& sent) {
    DeepVerdictSelection out;
    for (const auto& v : verdicts) {
        const auto id = Uuid::parse(v.id);
        const auto kind = v.verdict ? DeepReportChecks::verdictKind(*v.verdict) : std::nullopt;
        if (!id || !kind) continue;
        DeepAnalysisVerdict verdict;
        verdict.identity = v.identity;
        verdict.regenerable = v.regenerable.value_or(std::string());
        verdict.cost = v.cost.value_or(std::string());
        verdict.question = v.question.value_or(std::string());
        verdict.kind = *kind;
        // A repeated id keeps its last verdict, and is counted once because the counts come from
        // the map.
        out.verdicts[*id] = std::move(verdict);
    }
    // Starting with everything excluded leaves a folder without a verdict deselected. A folder
    // that is not recommended ends up both excluded and locked.
    out.excluded.insert(sent.begin(), sent.end());
    for (const auto& [id, verdict] : out.verdicts) {
        switch (verdict.kind) {
            case DeepVerdictKind::cleanable:
                out.excluded.erase(id);
                ++out.cleanableCount;
                break;
            case DeepVerdictKind::confirm:
                ++out.confirmCount;
                break;
            case DeepVerdictKind::notRecommended:
                out.locked.insert(id);
                break;
        }
    }
    return out;
}

}  // namespace tessary
