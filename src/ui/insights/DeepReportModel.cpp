/*
 * Turns conversation turns, scanned items and verdicts into the lists and numbers that the report
 * draws. The functions keep no state: what they need comes in as arguments, and verdicts are
 * fetched through a callback. Lists that are shown by size pass through one stable sort, and the
 * others keep the order of their input. For an answer, the figures of a turn are computed first
 * and the size bar is then derived from them. Findings and actions name items by id text, so they
 * are matched against the text form of an item's id.
 */
#include "ui/insights/DeepReportModel.h"

#include <QString>
#include <algorithm>

#include "core/insights/DeepReportChecks.h"
#include "ui/theme/Formatters.h"

namespace tessary::DeepReportModel {
namespace {

std::string pathOf(const ScanItem& item) { return item.url.path.string(); }

bool containsIgnoringCase(const std::string& haystack, const QString& needle) {
    return QString::fromStdString(haystack).contains(needle, Qt::CaseInsensitive);
}

// Gives the first finding with the item's id, or null without a reply, findings or a match. The
// pointer leads into the turn, so it must not outlive it.
const InsightsService::ItemVerdict* findingOf(const DeepConversationTurn& turn, const ScanItem& item) {
    if (!turn.reply || !turn.reply->findings) return nullptr;
    const std::string id = item.id.text();
    for (const auto& f : *turn.reply->findings) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

}  // namespace

bool complete(bool pending, bool failed, bool hasSummary) { return !pending && !failed && hasSummary; }

std::vector<ScanItem> largestFirst(std::vector<ScanItem> items) {
    // The strict comparison and the stable sort leave ties alone: sizes 5, 9, 5 become 9, then the
    // first 5, then the second.
    std::ranges::stable_sort(items, [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
    return items;
}

std::vector<ScanItem> sectionItems(const std::vector<ScanItem>& items, DeepVerdictKind kind,
                                   const VerdictOf& verdictOf) {
    std::vector<ScanItem> out;
    for (const auto& item : items) {
        const auto verdict = verdictOf(item);
        // An item without a verdict lands in no section.
        if (verdict && verdict->kind == kind) out.push_back(item);
    }
    return largestFirst(std::move(out));
}

// Sizes are added as given, so a folder listed together with its own subfolder counts twice.
std::int64_t totalSize(const std::vector<ScanItem>& items) {
    std::int64_t sum = 0;
    for (const auto& item : items) sum += item.size;
    return sum;
}

ReportState reportState(bool noItems, bool pending, bool failed, bool hasSummary) {
    if (noItems) return ReportState::empty;
    if (pending) return ReportState::pending;
    if (failed) return ReportState::failed;
    if (hasSummary) return ReportState::summarised;
    return ReportState::inventory;
}

std::vector<ScanItem> focusedFolders(const std::vector<ScanItem>& known, const std::vector<Uuid>& focus) {
    std::vector<ScanItem> out;
    for (const auto& item : known) {
        // Walking the known items means that a focus id named twice yields one folder and an
        // unknown id yields none.
        if (std::ranges::find(focus, item.id) != focus.end()) out.push_back(item);
    }
    return out;
}

std::string joinedNames(const std::vector<ScanItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item.name;
    }
    return out;
}

std::vector<ScanItem> directoryChoices(const std::vector<ScanItem>& known, std::string_view search,
                                       const VerdictOf& verdictOf) {
    const std::string trimmed = DeepReportChecks::trimmed(search);
    if (trimmed.empty()) return largestFirst(known);
    const QString needle = QString::fromStdString(trimmed);
    std::vector<ScanItem> out;
    for (const auto& item : known) {
        bool match = containsIgnoringCase(item.name, needle) || containsIgnoringCase(pathOf(item), needle);
        // The verdict is looked up only when name and path have both missed.
        if (!match) {
            const auto verdict = verdictOf(item);
            match = verdict && containsIgnoringCase(verdict->identity, needle);
        }
        if (match) out.push_back(item);
    }
    return largestFirst(std::move(out));
}

std::optional<std::size_t> currentTurn(const std::vector<DeepConversationTurn>& turns, const std::vector<Uuid>& focus) {
    // Sets ignore order and repeats: a focus of B, A, A matches a turn about A, B. An empty focus
    // matches a turn without focus ids.
    const std::set<Uuid> scope(focus.begin(), focus.end());
    // The test comes before the decrement, so the unsigned index runs from the last turn to 0 and
    // an empty list skips the loop.
    for (std::size_t i = turns.size(); i-- > 0;) {
        if (std::set<Uuid>(turns[i].focusIDs.begin(), turns[i].focusIDs.end()) == scope) return i;
    }
    return std::nullopt;
}

std::vector<std::size_t> history(const std::vector<DeepConversationTurn>& turns, std::optional<std::size_t> current) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        // A given current must be a valid index into turns. Without one, all turns are history.
        if (!current || turns[i].id != turns[*current].id) out.push_back(i);
    }
    return out;
}

std::string relativePath(const ScanItem& item, const std::vector<ScanItem>& roots) {
    const std::string path = pathOf(item);
    for (const auto& root : roots) {
        const std::string rootPath = pathOf(root);
        // The first root in list order wins. For root /data and item /data/a/b the cut starts at
        // 6, past the separator, and leaves a/b.
        if (DeepReportChecks::isBelow(path, rootPath)) return path.substr(rootPath.size() + 1);
    }
    return tildePath(item.url.path);
}

TurnFigures turnFigures(const DeepConversationTurn& turn, const std::vector<ScanItem>& known) {
    TurnFigures f;
    f.snapshot = turn.inspectedItems.empty() ? known : turn.inspectedItems;
    for (const auto& item : f.snapshot) {
        if (std::ranges::find(turn.focusIDs, item.id) != turn.focusIDs.end()) f.roots.push_back(item);
    }
    std::set<std::string> ids;
    if (turn.reply && turn.reply->findings) {
        for (const auto& v : *turn.reply->findings) ids.insert(v.id);
    }
    for (const auto& item : f.snapshot) {
        // Walking the snapshot drops findings whose id it doesn't hold and lists an item once even
        // if two findings name it.
        if (ids.contains(item.id.text())) f.findings.push_back(item);
    }
    f.findings = largestFirst(std::move(f.findings));
    for (const auto& item : f.findings) {
        // Compares each finding with all the others. With /a, /a/b and /c found, /a/b is left out,
        // so its bytes aren't counted again inside /a.
        const bool nested = std::ranges::any_of(f.findings, [&](const ScanItem& other) {
            return other.id != item.id && DeepReportChecks::isBelow(pathOf(item), pathOf(other));
        });
        if (!nested) f.topFolders.push_back(item);
    }
    // The turn's recorded total wins; the sum of the focus folders is used only when there is
    // none.
    f.total = turn.inspectedTotalBytes.value_or(totalSize(f.roots));
    return f;
}

Distribution distribution(const TurnFigures& figures) {
    Distribution d;
    const std::size_t shown = std::min<std::size_t>(5, figures.topFolders.size());
    d.shown.assign(figures.topFolders.begin(), figures.topFolders.begin() + static_cast<std::ptrdiff_t>(shown));
    // Top folders of 8 and 7 against a total of 10 give 15, so the parts can't exceed the bar. The
    // 1 keeps an empty report from dividing by zero.
    d.denominator = std::max({figures.total, totalSize(figures.topFolders), std::int64_t{1}});
    // Top folders past the fifth fall into the rest: six of 10 in a total of 100 show 50 and leave
    // 50.
    d.rest = d.denominator - totalSize(d.shown);
    return d;
}

long long sharePercent(std::int64_t size, std::int64_t denominator) {
    if (denominator <= 0) return 0;
    // Dividing as doubles avoids the overflow that multiplying a large byte count by 100 could
    // cause. 2 of 3 gives 66.
    return static_cast<long long>(static_cast<double>(size) / static_cast<double>(denominator) * 100.0);
}

std::vector<std::string> paragraphs(std::string_view answer) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The start may equal the length when the answer ends in a break; the last piece is then empty
    // and dropped. Four newlines in a row make one such empty piece, while a third newline alone
    // stays at the head of the next paragraph.
    while (start <= answer.size()) {
        const std::size_t end = answer.find("\n\n", start);
        const std::string_view piece = answer.substr(start, end == std::string_view::npos ? end : end - start);
        if (!piece.empty()) out.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    return out;
}

DeepVerdictKind findingKind(const DeepConversationTurn& turn, const ScanItem& item) {
    const auto* finding = findingOf(turn, item);
    if (!finding || !finding->verdict) return DeepVerdictKind::notRecommended;
    // A verdict text that maps to no kind is treated like a missing one.
    return DeepReportChecks::verdictKind(*finding->verdict).value_or(DeepVerdictKind::notRecommended);
}

std::string findingCost(const DeepConversationTurn& turn, const ScanItem& item) {
    const auto* finding = findingOf(turn, item);
    return finding && finding->cost ? *finding->cost : std::string();
}

std::string cardKey(const Uuid& turnID, const DeepFollowUpAction& action) { return turnID.text() + action.id(); }

CardFigures cardFigures(const DeepFollowUpAction& action, const std::string& key, const std::vector<ScanItem>& snapshot,
                        const std::map<std::string, std::set<Uuid>>& excludedByCard,
                        const std::vector<ScanItem>& planned, const std::vector<ScanItem>& known) {
    CardFigures c;
    if (const auto it = excludedByCard.find(key); it != excludedByCard.end()) c.excluded = it->second;
    for (const auto& item : snapshot) {
        if (std::ranges::find(action.itemIDs, item.id.text()) != action.itemIDs.end()) c.targets.push_back(item);
    }
    for (const auto& item : c.targets) {
        // Targets of 5, 3 and 2 with the 3 excluded leave two selected and a size of 7.
        if (c.excluded.contains(item.id)) continue;
        c.selected.insert(item.id);
        c.selectedSize += item.size;
    }
    // The emptiness test is needed because all_of is true for an empty set, which would mark a
    // card with nothing selected as added.
    c.alreadyAdded = !c.selected.empty() && std::ranges::all_of(c.selected, [&](const Uuid& id) {
        return std::ranges::any_of(planned, [&](const ScanItem& p) { return p.id == id; });
    });
    // Checks the ids the action names, not the targets, so an id absent from the snapshot or
    // excluded by the user still counts.
    c.current = std::ranges::all_of(action.itemIDs, [&](const std::string& id) {
        return std::ranges::any_of(known, [&](const ScanItem& k) { return k.id.text() == id; });
    });
    return c;
}

std::size_t characterCount(std::string_view draft) { return DeepReportChecks::characterCount(draft); }

// A question of exactly the maximum length is still allowed.
bool overLimit(std::size_t characters) { return characters > DeepReportChecks::maxQuestionCharacters; }

bool canSendQuestion(bool canAsk, std::string_view draft) {
    // Blankness is judged on the trimmed draft but length on the whole one, so surrounding spaces
    // use up the limit.
    return canAsk && !DeepReportChecks::trimmed(draft).empty() && !overLimit(characterCount(draft));
}

}  // namespace tessary::DeepReportModel
