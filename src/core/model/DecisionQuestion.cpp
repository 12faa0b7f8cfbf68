/*
 * Looks up the texts of a confirmation card by keys built from its prefix, and totals the sizes
 * and file counts of its findings.
 */
#include "core/model/DecisionQuestion.h"

#include "core/i18n/Localization.h"
#include "core/support/ClampedSum.h"

namespace tessary {

// The suffix brings its own dot, since none is added: prefix "cache" with ".title" gives
// "q.cache.title".
std::string DecisionQuestion::textKey(std::string_view suffix) const {
    std::string k = "q.";
    k += localizationKeyPrefix;
    k += suffix;
    return k;
}

std::string DecisionQuestion::title() const { return L(textKey(".title")); }
std::string DecisionQuestion::planTitle() const { return L(textKey(".plan")); }
std::string DecisionQuestion::explanation() const { return L(textKey(".explanation")); }
std::string DecisionQuestion::scope() const { return L(textKey(".scope")); }
std::string DecisionQuestion::recoverable() const { return L(textKey(".recoverable")); }
std::string DecisionQuestion::tip() const { return L(textKey(".tip")); }

std::int64_t DecisionQuestion::totalSize() const {
    std::int64_t sum = 0;
    // Uses clampedSum instead of a plain +, because signed overflow is undefined behaviour in C++.
    for (const auto& i : items) sum = clampedSum(sum, i.size);
    return sum;
}

std::int64_t DecisionQuestion::fileCount() const {
    std::int64_t sum = 0;
    for (const auto& i : items) sum = clampedSum(sum, i.fileCount);
    return sum;
}

}  // namespace tessary
