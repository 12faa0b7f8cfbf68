#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/DeepConversationTurn.h"
#include "core/model/DeepFollowUpAction.h"
#include "core/model/DeepVerdictKind.h"
#include "core/model/ScanItem.h"
#include "core/support/Uuid.h"

namespace tessary {

// What the AI report screens compute from the states before they draw: the
// section lists, the report's state, the picker's choices, the current turn,
// a turn's figures, an action card's figures and the composer's counter.
// Pure functions over values, tested without widgets; main thread only
// because the paths are shown against the screens' home folder.
namespace DeepReportModel {

using VerdictOf = std::function<std::optional<DeepAnalysisVerdict>(const ScanItem&)>;

[[nodiscard]] bool complete(bool pending, bool failed, bool hasSummary);

// Largest first; equal sizes keep their order.
[[nodiscard]] std::vector<ScanItem> largestFirst(std::vector<ScanItem> items);
// The items with a verdict of `kind`, largest first.
[[nodiscard]] std::vector<ScanItem> sectionItems(const std::vector<ScanItem>& items, DeepVerdictKind kind,
                                                 const VerdictOf& verdictOf);
[[nodiscard]] std::int64_t totalSize(const std::vector<ScanItem>& items);

// What the report tab's state block shows, the first that applies.
enum class ReportState { empty, pending, failed, summarised, inventory };
[[nodiscard]] ReportState reportState(bool noItems, bool pending, bool failed, bool hasSummary);

// The known items, in their order, that the focus ids name.
[[nodiscard]] std::vector<ScanItem> focusedFolders(const std::vector<ScanItem>& known, const std::vector<Uuid>& focus);
// The names joined by ", ".
[[nodiscard]] std::string joinedNames(const std::vector<ScanItem>& items);

// The picker's list: every known item for a blank search, else those whose
// name, full path or verdict identity holds the trimmed search (ignoring
// case); largest first.
[[nodiscard]] std::vector<ScanItem> directoryChoices(const std::vector<ScanItem>& known, std::string_view search,
                                                     const VerdictOf& verdictOf);

// The latest turn asked about exactly the focus (as a set), and the others
// in conversation order.
[[nodiscard]] std::optional<std::size_t> currentTurn(const std::vector<DeepConversationTurn>& turns,
                                                     const std::vector<Uuid>& focus);
[[nodiscard]] std::vector<std::size_t> history(const std::vector<DeepConversationTurn>& turns,
                                               std::optional<std::size_t> current);

// A folder's path shown inside a turn: the part below the first root that
// holds it, else its home-relative path.
[[nodiscard]] std::string relativePath(const ScanItem& item, const std::vector<ScanItem>& roots);

// What a turn's answer draws from: the item snapshot (the turn's inspected
// items, else the known items), its focus folders, the folders its findings
// name (largest first), those of them not inside another, and the measured
// total.
struct TurnFigures {
    std::vector<ScanItem> snapshot;
    std::vector<ScanItem> roots;
    std::vector<ScanItem> findings;
    std::vector<ScanItem> topFolders;
    std::int64_t total = 0;
};
[[nodiscard]] TurnFigures turnFigures(const DeepConversationTurn& turn, const std::vector<ScanItem>& known);

// The size bar: at most five top folders over a denominator that is never
// below their sum, and the rest.
struct Distribution {
    std::vector<ScanItem> shown;
    std::int64_t denominator = 1;
    std::int64_t rest = 0;
};
[[nodiscard]] Distribution distribution(const TurnFigures& figures);
// The whole percent of `size` in `denominator`, truncated toward zero.
[[nodiscard]] long long sharePercent(std::int64_t size, std::int64_t denominator);

// The answer's paragraphs: split at every blank line, empty pieces dropped.
[[nodiscard]] std::vector<std::string> paragraphs(std::string_view answer);
// The finding's verdict kind for an item; notRecommended without a readable one.
[[nodiscard]] DeepVerdictKind findingKind(const DeepConversationTurn& turn, const ScanItem& item);
[[nodiscard]] std::string findingCost(const DeepConversationTurn& turn, const ScanItem& item);

// An action card: its key (turn id text, then the action's id) and what it
// offers against the present report.
[[nodiscard]] std::string cardKey(const Uuid& turnID, const DeepFollowUpAction& action);
struct CardFigures {
    std::vector<ScanItem> targets;
    std::set<Uuid> excluded;
    std::set<Uuid> selected;
    std::int64_t selectedSize = 0;
    bool alreadyAdded = false;
    // Every id the action names is a folder the report knows.
    bool current = true;
};
[[nodiscard]] CardFigures cardFigures(const DeepFollowUpAction& action, const std::string& key,
                                      const std::vector<ScanItem>& snapshot,
                                      const std::map<std::string, std::set<Uuid>>& excludedByCard,
                                      const std::vector<ScanItem>& planned, const std::vector<ScanItem>& known);

// The composer: the question's length in user-perceived characters, the
// counter shown from 901 characters on, and whether a draft may be sent.
inline constexpr std::size_t kCounterFrom = 901;
[[nodiscard]] std::size_t characterCount(std::string_view draft);
[[nodiscard]] bool overLimit(std::size_t characters);
[[nodiscard]] bool canSendQuestion(bool canAsk, std::string_view draft);

}  // namespace DeepReportModel
}  // namespace tessary
