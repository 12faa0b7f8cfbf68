/*
 * Holds the current scan result and works out which of its items are chosen, from three sources:
 * the excluded set, the locked set and, for items the follow-up discovered, the follow-up's
 * confirmations and verdicts. A result comes in through one of the apply or restore methods, the
 * user's toggles and answers then change the sets and the decisions, and the sizes, lists and plan
 * checks are computed afresh from them on each call. Sets and answers are keyed by ID, so they
 * stay valid while items are replaced by copies with the same ID. Methods that take a result store
 * the groups before they hand them to the quick selection or read them back, and announce the
 * change last, so that listeners see the new state.
 */
#include "app/disk/ReviewState.h"

#include <algorithm>

#include "app/AppContext.h"
#include "app/StateSupport.h"
#include "app/disk/QuickSelectionState.h"
#include "app/insights/DeepReportState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "core/rules/RuleLibrary.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

using StateSupport::sizeOf;
using StateSupport::trimmedPath;

namespace {

// Two paths overlap when they are equal or one lies inside the other; a
// shared prefix alone ("b" and "bc") is no overlap.
bool overlaps(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto inside = [](const std::string& inner, const std::string& outer) {
        // The size test comes first so that the index stays inside the string. With outer "/a/b"
        // (4 characters), inner "/a/b/c" has a '/' at index 4 and lies inside, while "/a/bc" has a
        // 'c' there and does not.
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
    };
    return inside(a, b) || inside(b, a);
}

}  // namespace

ReviewState::ReviewState(AppContext& /*context*/, const SessionPeers& peers, QObject* parent)
    : QObject(parent), peers_(peers) {}

// Counts every item of the groups whether it is chosen or not; confirmedSize() is the figure that
// follows the user's choice.
std::int64_t ReviewState::totalCleanable() const {
    std::int64_t total = 0;
    for (const auto& g : groups_) total += g.totalSize();
    return total;
}

// Decision questions.

const DecisionQuestion* ReviewState::currentQuestion() const {
    // An index outside the list gives null, which also covers an empty list, where index 0 is
    // already out of range. The pointer refers into questions_ and is valid only until that vector
    // is replaced or cleared.
    if (currentQuestionIndex_ < 0 || currentQuestionIndex_ >= static_cast<int>(questions_.size())) return nullptr;
    return &questions_[static_cast<std::size_t>(currentQuestionIndex_)];
}

// Goes through the questions rather than the answers, so the result keeps the order on screen and
// an answer without a question is ignored. An unanswered question is neither confirmed nor
// skipped. The pointers refer into questions_ and must not be kept across a change of it.
std::vector<const DecisionQuestion*> ReviewState::confirmedQuestions() const {
    std::vector<const DecisionQuestion*> out;
    for (const auto& q : questions_) {
        if (auto it = decisions_.find(q.id); it != decisions_.end() && it->second) out.push_back(&q);
    }
    return out;
}

// Holds the questions answered with no, including those confirmed while none of their items was
// selected, since answerCurrentQuestion() stores these as no.
std::vector<const DecisionQuestion*> ReviewState::skippedQuestions() const {
    std::vector<const DecisionQuestion*> out;
    for (const auto& q : questions_) {
        if (auto it = decisions_.find(q.id); it != decisions_.end() && !it->second) out.push_back(&q);
    }
    return out;
}

// Copies the items, so the list stays usable after the question is gone. The selection is asked at
// the time of the call, not taken from when the question was answered.
std::vector<ScanItem> ReviewState::selectedItems(const DecisionQuestion& question) const {
    std::vector<ScanItem> out;
    for (const auto& item : question.items) {
        if (isItemSelected(item)) out.push_back(item);
    }
    return out;
}

std::int64_t ReviewState::selectedSize(const DecisionQuestion& question) const {
    std::int64_t total = 0;
    for (const auto& item : question.items) {
        if (isItemSelected(item)) total += item.size;
    }
    return total;
}

// Follows later changes of the selection: with two confirmed questions of 300 and 200 bytes,
// excluding a 50 byte item of the first brings the sum from 500 to 450 without a new answer.
std::int64_t ReviewState::confirmedSize() const {
    std::int64_t total = 0;
    for (const auto* q : confirmedQuestions()) total += selectedSize(*q);
    return total;
}

// Takes the chosen items of every confirmed question, whatever its kind. In a deep plan that is
// the single question built by proceedToDeepPlan(), which is stored as already confirmed.
std::vector<ScanItem> ReviewState::deepPlannedItems() const {
    std::vector<ScanItem> out;
    for (const auto* q : confirmedQuestions()) {
        for (const auto& item : q->items) {
            if (isItemSelected(item)) out.push_back(item);
        }
    }
    return out;
}

// The counterpart of deepPlannedItems(): together the two lists hold each item of the confirmed
// questions once, split by isItemSelected().
std::vector<ScanItem> ReviewState::excludedFromConfirmed() const {
    std::vector<ScanItem> out;
    for (const auto* q : confirmedQuestions()) {
        for (const auto& item : q->items) {
            if (!isItemSelected(item)) out.push_back(item);
        }
    }
    return out;
}

// Items.

bool ReviewState::isItemSelected(const ScanItem& item) const {
    // A lock or an exclusion wins over everything the follow-up says, so both are tested first.
    if (lockedItemIDs_.contains(item.id)) return false;
    if (excludedItemIDs_.contains(item.id)) return false;
    const auto& followUp = *peers_.followUp;
    // Items of the scan itself are chosen unless excluded. Items found by the follow-up work the
    // other way round: they count only once they have been confirmed.
    if (!followUp.isDiscovered(item.id)) return true;
    if (!followUp.deepConfirmedDiscoveredIDs().contains(item.id)) return false;
    const auto& verdicts = followUp.deepDiscoveredVerdicts();
    if (auto it = verdicts.find(item.id); it != verdicts.end()) {
        // A verdict against the item overrides an earlier confirmation. A confirmed item that has
        // no verdict yet still counts as selected here; canPlanDeepItem() is stricter and refuses
        // it.
        return it->second.kind != DeepVerdictKind::notRecommended;
    }
    return true;
}

// The report's verdict comes first, so it wins when the follow-up also has one for the same item.
std::optional<DeepAnalysisVerdict> ReviewState::deepVerdict(const ScanItem& item) const {
    const auto& verdicts = peers_.report->deepVerdicts();
    if (auto it = verdicts.find(item.id); it != verdicts.end()) return it->second;
    const auto& discovered = peers_.followUp->deepDiscoveredVerdicts();
    if (auto it = discovered.find(item.id); it != discovered.end()) return it->second;
    return std::nullopt;
}

bool ReviewState::canPlanDeepItem(const ScanItem& item, std::optional<DeepVerdictKind> proposed) const {
    std::optional<DeepVerdictKind> kind = proposed;
    // The stored verdict is looked up only when the caller proposes none, which lets a caller test
    // a verdict before it is stored.
    if (!kind) {
        if (auto verdict = deepVerdict(item)) kind = verdict->kind;
    }
    // An item without any verdict is refused as well: a deep plan needs a judgement for each of
    // its items.
    if (!kind || *kind == DeepVerdictKind::notRecommended) return false;
    const auto& followUp = *peers_.followUp;
    if (lockedItemIDs_.contains(item.id) || followUp.deepIncompleteRoots().contains(item.id)) return false;
    if (item.readOnly || item.permanentDelete) return false;
    // An item straight from a report of this session passes without a further check. One from a
    // restored report, or one with a parent recorded by the follow-up, must also still be the same
    // item on disk, which identityUnchanged() decides.
    if (!peers_.report->restoredDeepReport() && !followUp.deepItemParents().contains(item.id)) return true;
    return followUp.identityUnchanged(item);
}

void ReviewState::setDeepItemSelected(const ScanItem& item, bool selected) {
    auto& followUp = *peers_.followUp;
    // Deselecting needs no look at other items. The exclusion and the follow-up's confirmation are
    // changed together, so that removing the exclusion alone does not choose a discovered item
    // again.
    if (!selected) {
        excludedItemIDs_.insert(item.id);
        followUp.setDiscoveredConfirmed(item.id, false);
        emit selectionChanged();
        return;
    }
    const std::string path = trimmedPath(item.url);
    // Selecting a path deselects every other known item above, below or equal to it, so that no
    // folder is planned, or its size counted, together with its own content. Choosing "/a/b" drops
    // "/a" and "/a/b/c" but leaves "/a/bc" alone.
    const auto deselectOverlapping = [&](const std::vector<ScanItem>& items) {
        for (const auto& other : items) {
            if (other.id == item.id || !overlaps(path, trimmedPath(other.url))) continue;
            excludedItemIDs_.insert(other.id);
            followUp.setDiscoveredConfirmed(other.id, false);
        }
    };
    // Both lists are needed: a discovered item can lie inside a folder of the deep group, and the
    // reverse.
    deselectOverlapping(deepItems());
    deselectOverlapping(followUp.deepDiscoveredItems());
    // Only the exclusion is lifted. A lock stays, and isItemSelected() keeps answering false for a
    // locked item.
    excludedItemIDs_.erase(item.id);
    if (followUp.isDiscovered(item.id)) followUp.setDiscoveredConfirmed(item.id, true);
    emit selectionChanged();
}

// Finds out where the item belongs for the analytics event, then changes the selection by the
// rules of the current mode, and finally has the deep session saved. The lookup does not influence
// the selection.
void ReviewState::toggleItem(const ScanItem& item) {
    std::optional<GroupKind> kind;
    std::optional<int> questionIndex;
    // Questions are searched before groups because only they give a question number. Both loops
    // stop at the first match.
    for (std::size_t i = 0; i < questions_.size() && !kind; ++i) {
        for (const auto& qi : questions_[i].items) {
            if (qi.id == item.id) {
                kind = questions_[i].kind;
                questionIndex = static_cast<int>(i);
                break;
            }
        }
    }
    for (std::size_t g = 0; g < groups_.size() && !kind; ++g) {
        for (const auto& gi : groups_[g].items) {
            if (gi.id == item.id) {
                kind = groups_[g].kind;
                break;
            }
        }
    }

    // A locked item is left as it is, but the attempt is still tracked, with "locked" set and
    // "selected" false.
    bool locked = false;
    if (lockedItemIDs_.contains(item.id)) {
        locked = true;
    } else if (peers_.navigation->cleanMode() == CleanMode::deep &&
               (peers_.followUp->isDiscovered(item.id) ||
                std::ranges::any_of(deepItems(), [&](const ScanItem& d) { return d.id == item.id; }))) {
        const bool selectedNow = isItemSelected(item);
        // Only selecting can be refused; an item that is already chosen can be deselected whatever
        // its verdict. A refused attempt changes nothing and is not tracked.
        if (!selectedNow && !canPlanDeepItem(item, std::nullopt)) {
            peers_.report->persistDeepSessionLater();
            return;
        }
        setDeepItemSelected(item, !selectedNow);
    } else {
        // erase() returns 0 when the item was not excluded, and only then is it inserted, so one
        // line flips the state in both directions.
        if (!excludedItemIDs_.erase(item.id)) excludedItemIDs_.insert(item.id);
        emit selectionChanged();
    }

    // Sent after the change, so "selected" is the new state. "question_index" counts from 1, and 0
    // means that the item belongs to no question.
    AnalyticsTracker::shared().track(
        AnalyticsEvent::itemSelectionChanged,
        {{"group_kind", kind ? std::string(AnalyticsTracker::groupKindName(*kind)) : std::string("unknown")},
         {"risk", kind ? std::string(AnalyticsTracker::riskName(risk(*kind))) : std::string("unknown")},
         {"question_index", questionIndex ? *questionIndex + 1 : 0},
         {"selected", !locked && isItemSelected(item)},
         {"locked", locked},
         {"pre_excluded", item.preExcluded},
         {"cost", std::string(AnalyticsTracker::costName(item.cost))},
         {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(item.size))}});
    peers_.report->persistDeepSessionLater();
}

// Deep mode.

std::vector<ScanItem> ReviewState::deepItems() const {
    // Returns a copy of the first deep group's items, or an empty list when the result has no such
    // group. Discovered items are not part of it; deepKnownItems() appends them.
    for (const auto& g : groups_) {
        if (g.kind == GroupKind::deepAnalysis) return g.items;
    }
    return {};
}

std::vector<ScanItem> ReviewState::deepKnownItems() const {
    auto out = deepItems();
    const auto& discovered = peers_.followUp->deepDiscoveredItems();
    out.insert(out.end(), discovered.begin(), discovered.end());
    return out;
}

std::vector<ScanItem> ReviewState::deepSelectedItems() const {
    std::vector<ScanItem> out;
    // The loop runs over a temporary copy, so moving items out of it leaves the groups and the
    // follow-up untouched.
    for (auto& item : deepKnownItems()) {
        if (isItemSelected(item)) out.push_back(std::move(item));
    }
    return out;
}

std::int64_t ReviewState::deepSelectedSize() const { return sizeOf(deepSelectedItems()); }
// Covers the whole deep group, chosen or not, and leaves out discovered items. The selected size
// includes those, so it is not bounded by this value.
std::int64_t ReviewState::deepPotentialSize() const { return sizeOf(deepItems()); }

// Opens the plan only from the diagnosis screen in deep mode, with a session that has a summary,
// an analysis that is neither running nor failed, and at least one chosen item. The selection is
// computed last because it copies the item lists.
bool ReviewState::canReviewDeepPlan() const {
    const auto& report = *peers_.report;
    const auto& session = report.deepSession();
    return peers_.navigation->cleanMode() == CleanMode::deep &&
           peers_.navigation->flow().kind() == ScanFlow::Case::diagnosis && session && session->summary &&
           !report.deepAnalysisPending() && !report.deepAnalysisFailed() && !deepSelectedItems().empty();
}

// Asks again about each planned item just before a clean, since a verdict or the folder on disk
// may have changed since it was chosen. One item that no longer qualifies blocks the whole plan.
bool ReviewState::canCleanDeepPlan() const {
    if (peers_.followUp->deepFollowUpPending() || peers_.followUp->deepInspectionPending()) return false;
    const auto planned = deepPlannedItems();
    // Needed on its own: all_of is true for an empty list, so an empty plan would otherwise count
    // as ready.
    if (planned.empty()) return false;
    return std::ranges::all_of(planned, [this](const ScanItem& item) { return canPlanDeepItem(item, std::nullopt); });
}

// Question by question.

void ReviewState::proceedToConfirm() {
    const std::int64_t total = totalCleanable();
    const auto questionCount = static_cast<std::int64_t>(questions_.size());
    AnalyticsTracker::shared().track(AnalyticsEvent::confirmRequested,
                                     {{"group_count", static_cast<std::int64_t>(groups_.size())},
                                      {"question_count", questionCount},
                                      {"total_bytes", total},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(total))}});
    // Set and announced before the flow changes, so the confirm screen opens on the first
    // question. Answers already in decisions_ are kept.
    currentQuestionIndex_ = 0;
    emit questionsChanged();
    peers_.navigation->setFlow(ScanFlow::confirm());
    AnalyticsTracker::shared().track(AnalyticsEvent::confirmStarted,
                                     {{"question_count", questionCount},
                                      {"total_bytes", total},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(total))}});
}

void ReviewState::answerCurrentQuestion(bool confirmed) {
    const DecisionQuestion* q = currentQuestion();
    if (!q) return;
    const auto chosen = selectedItems(*q);
    const std::int64_t chosenBytes = sizeOf(chosen);
    // A yes with no item selected is stored as no, so a confirmed question had something to clean
    // at the moment it was answered.
    const bool answer = confirmed && !chosen.empty();
    decisions_[q->id] = answer;
    AnalyticsTracker::shared().track(AnalyticsEvent::decisionAnswered,
                                     {{"group_kind", std::string(AnalyticsTracker::groupKindName(q->kind))},
                                      {"risk", std::string(AnalyticsTracker::riskName(risk(q->kind)))},
                                      {"confirmed", answer},
                                      {"requested_confirm", confirmed},
                                      {"question_index", currentQuestionIndex_ + 1},
                                      {"question_count", static_cast<std::int64_t>(questions_.size())},
                                      {"selected_count", static_cast<std::int64_t>(chosen.size())},
                                      {"item_count", static_cast<std::int64_t>(q->items.size())},
                                      {"selected_bytes", chosenBytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(chosenBytes))},
                                      {"total_bytes", q->totalSize()}});

    const auto unanswered = [this](std::size_t i) { return !decisions_.contains(questions_[i].id); };
    // Looks for the next unanswered question after the current one, then from the start. With four
    // questions, where 0 and 3 are answered and 2 has just been answered, the first loop finds
    // nothing and the second stops at 1.
    std::optional<std::size_t> next;
    for (std::size_t i = static_cast<std::size_t>(currentQuestionIndex_) + 1; i < questions_.size() && !next; ++i) {
        if (unanswered(i)) next = i;
    }
    for (std::size_t i = 0; i < questions_.size() && !next; ++i) {
        if (unanswered(i)) next = i;
    }
    // When every question has an answer the index stays where it is and the flow moves on to the
    // plan.
    if (next) currentQuestionIndex_ = static_cast<int>(*next);
    emit questionsChanged();
    if (!next) peers_.navigation->setFlow(ScanFlow::plan());
}

void ReviewState::jumpToQuestion(int index) {
    if (index < 0 || index >= static_cast<int>(questions_.size())) return;
    // Only the current question and those already answered can be reached, so the user cannot jump
    // ahead over unanswered ones.
    if (index != currentQuestionIndex_ && !decisions_.contains(questions_[static_cast<std::size_t>(index)].id)) return;
    const int from = currentQuestionIndex_;
    currentQuestionIndex_ = index;
    emit questionsChanged();
    AnalyticsTracker::shared().track(AnalyticsEvent::confirmProgressJumped,
                                     {{"from_index", from + 1},
                                      {"to_index", index + 1},
                                      {"question_count", static_cast<std::int64_t>(questions_.size())}});
}

// Plan.

void ReviewState::proceedToDeepPlan() {
    if (!canReviewDeepPlan()) return;
    // Everything that can stop the step comes before the first change of questions_ and
    // decisions_: if the session cannot be saved, the screen stays as it was.
    auto chosen = deepSelectedItems();
    if (chosen.empty()) return;
    if (!peers_.report->persistDeepSession()) return;
    peers_.followUp->setDeepActionError(false);

    // The deep plan is put into the form of one decision question, so that the plan methods
    // written for questions work on it unchanged. Its items are copies of what is chosen now; a
    // later exclusion is still respected because those methods ask isItemSelected() again.
    DecisionQuestion question;
    question.kind = GroupKind::deepAnalysis;
    question.localizationKeyPrefix = "deepAnalysis";
    question.icon = "sparkles";
    question.iconColor = ThemeColor::purple2;
    question.iconBackground = ThemeColor::purpleBg2;
    question.recoverableIsWarning = true;
    question.items = std::move(chosen);
    // Count, size and ID are read while the question still holds its items, before it is moved
    // into questions_.
    const auto count = static_cast<std::int64_t>(question.items.size());
    const std::int64_t size = sizeOf(question.items);
    decisions_.clear();
    // Stored as answered with yes, because the user goes straight to the plan without a question
    // screen. Without this entry confirmedQuestions() would be empty and the plan with it.
    decisions_[question.id] = true;
    questions_.assign(1, std::move(question));
    currentQuestionIndex_ = 0;
    emit questionsChanged();
    peers_.navigation->setFlow(ScanFlow::plan());
    AnalyticsTracker::shared().track(AnalyticsEvent::confirmStarted,
                                     {{"mode", std::string("deep")},
                                      {"question_count", 1},
                                      {"item_count", count},
                                      {"total_bytes", size},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(size))}});
}

void ReviewState::backToConfirm(std::optional<bool> showAnalysis) {
    auto& nav = *peers_.navigation;
    // Quick mode drops only its own plan. The other modes drop the questions with their answers,
    // so a deep plan is built anew from the selection the next time.
    if (nav.cleanMode() == CleanMode::quick) {
        peers_.quickSelection->clearQuickReview();
    } else {
        questions_.clear();
        decisions_.clear();
        emit questionsChanged();
        if (showAnalysis) nav.setDeepShowingAnalysis(*showAnalysis);
    }
    nav.setFlow(ScanFlow::diagnosis());
}

// What the other features change.

void ReviewState::setCurrentDiskScanID(std::optional<std::string> id) { currentDiskScanID_ = std::move(id); }

// Everything is emptied before the first of this state's signals, so a listener to one of them
// does not meet groups of the old scan beside the selection of the new one. The disk scan ID is
// not touched; it changes only through setCurrentDiskScanID().
void ReviewState::resetForScan(bool resetQuickRemember) {
    groups_.clear();
    questions_.clear();
    decisions_.clear();
    excludedItemIDs_.clear();
    lockedItemIDs_.clear();
    currentQuestionIndex_ = 0;
    peers_.quickSelection->resetForScan(resetQuickRemember);
    emit groupsChanged();
    emit questionsChanged();
    emit selectionChanged();
}

void ReviewState::applyQuickResult(std::vector<ScanGroup> groups) {
    groups_ = std::move(groups);
    questions_.clear();
    excludedItemIDs_.clear();
    lockedItemIDs_.clear();
    // Hands over the stored groups, since the parameter has been moved from by now.
    peers_.quickSelection->applyQuickResult(groups_);
    emit groupsChanged();
    emit questionsChanged();
    emit selectionChanged();
}

void ReviewState::applyDeepResult(std::vector<ScanGroup> groups) {
    groups_ = std::move(groups);
    questions_.clear();
    decisions_.clear();
    currentQuestionIndex_ = 0;
    excludedItemIDs_.clear();
    // Each deep item starts excluded, so nothing is chosen until a verdict or the user includes
    // it. deepItems() reads groups_, which therefore has to be assigned first.
    for (const auto& item : deepItems()) excludedItemIDs_.insert(item.id);
    lockedItemIDs_.clear();
    emit groupsChanged();
    emit questionsChanged();
    emit selectionChanged();
}

void ReviewState::applyScannedGroups(std::vector<ScanGroup> groups) {
    groups_ = std::move(groups);
    // The questions are built from the stored groups and hold items of their own, so later changes
    // to items have to reach both places, as in relocalizeItems().
    questions_ = RuleLibrary::questions(groups_);
    excludedItemIDs_.clear();
    lockedItemIDs_.clear();
    for (const auto& group : groups_) {
        for (const auto& item : group.items) {
            // Items selected by default enter neither set. The rest start excluded, and those that
            // are also read-only are locked, so toggleItem() cannot bring them back.
            if (item.selectedByDefault()) continue;
            excludedItemIDs_.insert(item.id);
            if (item.readOnly) lockedItemIDs_.insert(item.id);
        }
    }
    emit groupsChanged();
    emit questionsChanged();
    emit selectionChanged();
}

// Replaces the groups only; questions, answers and the excluded and locked sets stay as they are,
// hence the single signal.
void ReviewState::restoreQuickSnapshot(std::vector<ScanGroup> groups) {
    groups_ = std::move(groups);
    peers_.quickSelection->restoreQuickSnapshot(groups_);
    emit groupsChanged();
}

// Takes the excluded set before the locked one, the reverse of setDeepSelection(). Both have the
// same type, so the compiler does not notice a swapped call.
void ReviewState::restoreDeepResult(std::vector<ScanGroup> groups, std::unordered_set<Uuid> excluded,
                                    std::unordered_set<Uuid> locked) {
    groups_ = std::move(groups);
    questions_.clear();
    decisions_.clear();
    excludedItemIDs_ = std::move(excluded);
    lockedItemIDs_ = std::move(locked);
    emit groupsChanged();
    emit questionsChanged();
    emit selectionChanged();
}

// Replaces both sets as they are given, without deriving one from the other: a caller that wants
// locked items to be listed as excluded too has to put them in both.
void ReviewState::setDeepSelection(std::unordered_set<Uuid> locked, std::unordered_set<Uuid> excluded) {
    lockedItemIDs_ = std::move(locked);
    excludedItemIDs_ = std::move(excluded);
    emit selectionChanged();
}

// Adds to both sets and keeps what is there. Because of the lock, a later includeItems() for the
// same ID lifts the exclusion but does not make the item selected.
void ReviewState::lockItems(const std::vector<Uuid>& ids) {
    for (const auto& id : ids) {
        lockedItemIDs_.insert(id);
        excludedItemIDs_.insert(id);
    }
    emit selectionChanged();
}

void ReviewState::setExcludedItemIDs(std::unordered_set<Uuid> excluded) {
    excludedItemIDs_ = std::move(excluded);
    emit selectionChanged();
}

void ReviewState::includeItems(const std::vector<Uuid>& ids) {
    for (const auto& id : ids) excludedItemIDs_.erase(id);
    emit selectionChanged();
}

// Swaps the items of a deep question and keeps its ID, so the answer stored for it still applies.
// Without a deep question nothing changes but the signal.
void ReviewState::setDeepPlanItems(std::vector<ScanItem> items) {
    for (auto& question : questions_) {
        if (question.kind == GroupKind::deepAnalysis) question.items = items;
    }
    emit questionsChanged();
}

// Groups and questions hold separate copies of the items, so both are passed through the function.
// It has to return the item with the same ID, since the selection sets and the follow-up find
// items by it.
void ReviewState::relocalizeItems(const std::function<ScanItem(ScanItem, GroupKind)>& relocalized) {
    for (auto& group : groups_) {
        for (auto& item : group.items) item = relocalized(std::move(item), group.kind);
    }
    for (auto& question : questions_) {
        for (auto& item : question.items) item = relocalized(std::move(item), question.kind);
    }
    emit groupsChanged();
    emit questionsChanged();
}

}  // namespace tessary

#include "moc_ReviewState.cpp"
