#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/DeepVerdictKind.h"
#include "core/support/Uuid.h"

namespace tessary {

// The small text and id rules the AI report flows share: what counts as
// blank, how long a question is, how a verdict text is read, and whether a
// folder lies inside the focus of a question. Pure functions, any thread.
namespace DeepReportChecks {

// The question limits and the inspection budget of one question.
inline constexpr std::size_t maxQuestionCharacters = 1000;
inline constexpr std::size_t maxFocusItems = 8;
inline constexpr int maxInspectedItems = 32;
inline constexpr int maxBudgetPerItem = 16;
inline constexpr std::size_t maxAnswerCharacters = 4000;
inline constexpr std::size_t maxActions = 3;
inline constexpr std::size_t maxActionItems = 32;
inline constexpr std::size_t maxAnalyzeItems = 8;

// `text` without Unicode white space and line breaks at both ends.
[[nodiscard]] std::string trimmed(std::string_view text);
// User-perceived characters (extended grapheme clusters).
[[nodiscard]] std::size_t characterCount(std::string_view text);
// The verdict kind of a raw text, matched exactly ("Cleanable" is none).
[[nodiscard]] std::optional<DeepVerdictKind> verdictKind(std::string_view raw);
// The item limit handed to the inspector of each of `targets` folders:
// (32 - n) / n, at most 16, so that the folders and what their inspections
// return never exceed 32 items. 0 for no folders.
[[nodiscard]] int inspectionBudget(std::size_t targets);
// Whether `id` is one of `focus`, or reaches one by walking up `parents`;
// a cycle or an id without a parent ends the walk outside.
[[nodiscard]] bool insideFocus(const Uuid& id, const std::vector<Uuid>& focus, const std::map<Uuid, Uuid>& parents);
// Whether `inner` lies strictly below `outer` (a "/" follows the prefix).
[[nodiscard]] bool isBelow(std::string_view inner, std::string_view outer);

}  // namespace DeepReportChecks
}  // namespace tessary
