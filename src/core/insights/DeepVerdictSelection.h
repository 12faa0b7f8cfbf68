#pragma once

#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "core/insights/InsightsService.h"
#include "core/model/DeepAnalysisVerdict.h"
#include "core/support/Uuid.h"

namespace tessary {

// What an AI report's verdicts make of the folders sent: the verdicts by
// folder, and the selection they leave. A cleanable folder starts selected,
// a folder to confirm starts deselected, and a folder the report does not
// recommend is locked. Plain values; any thread.
struct DeepVerdictSelection {
    std::map<Uuid, DeepAnalysisVerdict> verdicts;
    std::unordered_set<Uuid> locked;
    // Every folder sent but the cleanable ones.
    std::unordered_set<Uuid> excluded;
    int cleanableCount = 0;
    int confirmCount = 0;

    // Exactly one verdict of a known kind with a non-blank identity for every
    // folder sent, in any order; nothing else.
    [[nodiscard]] static bool covers(const std::vector<InsightsService::ItemVerdict>& verdicts,
                                     const std::set<Uuid>& sent);
    // The selection of verdicts that cover the folders sent.
    [[nodiscard]] static DeepVerdictSelection of(const std::vector<InsightsService::ItemVerdict>& verdicts,
                                                 const std::set<Uuid>& sent);
};

}  // namespace tessary
