/*
 * Keeps the quick selection as a set of excluded item ids: an item is chosen when it has a quick
 * rule, holds more than 0 bytes and is not in the set. The scan groups belong to the review peer
 * and are walked again for each query. applyQuickResult fills the set from a scan,
 * proceedToQuickPlan freezes the chosen items into a review, and canCleanQuickPlan holds only
 * while the two still agree. saveQuickSelection stores the choice as rule ids, because those are
 * what applyQuickResult matches against a later scan.
 */
#include "app/disk/QuickSelectionState.h"

#include <set>
#include <string>

#include "app/AppContext.h"
#include "app/StateSupport.h"
#include "app/disk/ReviewState.h"
#include "app/shell/NavigationState.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

using StateSupport::sizeOf;

// The peers are only stored here and are first dereferenced by later calls; the preferences are
// loaded at once, so applyQuickResult has them for the first scan.
QuickSelectionState::QuickSelectionState(AppContext& context, const SessionPeers& peers, QObject* parent)
    : QObject(parent), context_(context), peers_(peers), quickPreferences_(context.quickPreferencesStore().load()) {}

const std::vector<ScanGroup>& QuickSelectionState::groups() const { return peers_.review->groups(); }

bool QuickSelectionState::hasQuickRule(const ScanItem& item, GroupKind group) const {
    // An item of 0 bytes frees nothing: it is never offered, let alone chosen.
    if (item.size <= 0) return false;
    return QuickCleanRuleCatalog::ruleID(item, group, context_.environment().home.string()).has_value();
}

std::vector<ScanItem> QuickSelectionState::quickItems() const {
    std::vector<ScanItem> out;
    for (const auto& g : groups()) {
        for (const auto& item : g.items) {
            if (hasQuickRule(item, g.kind)) out.push_back(item);
        }
    }
    return out;
}

std::vector<ScanItem> QuickSelectionState::quickSelectedItems() const {
    std::vector<ScanItem> out;
    for (auto& item : quickItems()) {
        // quickItems() returns copies, so moving out of them leaves the review peer's groups
        // intact.
        if (!quickExcludedItemIDs_.contains(item.id)) out.push_back(std::move(item));
    }
    return out;
}

bool QuickSelectionState::isQuickItemSelected(const ScanItem& item, GroupKind group) const {
    return !quickExcludedItemIDs_.contains(item.id) && hasQuickRule(item, group);
}

std::int64_t QuickSelectionState::quickSelectedSize() const { return sizeOf(quickSelectedItems()); }
std::int64_t QuickSelectionState::quickSelectedCount() const {
    return static_cast<std::int64_t>(quickSelectedItems().size());
}
std::int64_t QuickSelectionState::quickSelectableCount() const {
    return static_cast<std::int64_t>(quickItems().size());
}

// Ties cleaning to what the user confirmed: with A and B reviewed, unticking B leaves {A}, which
// differs from {A, B}, and the answer turns false until B is ticked again or a new review is made.
// Ids are compared as sets, so order plays no part.
bool QuickSelectionState::canCleanQuickPlan() const {
    if (peers_.navigation->cleanMode() != CleanMode::quick || peers_.navigation->flow().kind() != ScanFlow::Case::plan)
        return false;
    if (!quickReview_ || quickReview_->items.empty()) return false;
    std::set<Uuid> selected;
    for (const auto& item : quickSelectedItems()) selected.insert(item.id);
    return selected == quickReview_->itemIDs();
}

// Kept means not in the review, whatever the current ticks say; without a review, every item of
// the visible groups is returned.
std::vector<ScanItem> QuickSelectionState::quickKeptItems() const {
    const std::set<Uuid> reviewed = quickReview_ ? quickReview_->itemIDs() : std::set<Uuid>{};
    std::vector<ScanItem> out;
    for (const auto& g : QuickCleanRuleCatalog::visibleGroups(groups())) {
        for (const auto& item : g.items) {
            if (!reviewed.contains(item.id)) out.push_back(item);
        }
    }
    return out;
}

void QuickSelectionState::toggleQuickItem(const ScanItem& item, GroupKind group) {
    if (!hasQuickRule(item, group)) return;
    // erase returns the number of ids removed, so 0 means the item was chosen and has to be
    // excluded now.
    if (!quickExcludedItemIDs_.erase(item.id)) quickExcludedItemIDs_.insert(item.id);
    emit selectionChanged();
}

void QuickSelectionState::setQuickRememberSelection(bool remember) {
    if (remember == quickRememberSelection_) return;
    quickRememberSelection_ = remember;
    emit quickRememberSelectionChanged();
}

// Merges the ticks into the stored rules instead of replacing them. With a, b and c stored, b and
// d present in this scan and only d ticked, the result is a, c and d: b is dropped, while a and c
// survive because this scan could not ask about them.
void QuickSelectionState::saveQuickSelection() {
    std::set<std::string> visible;
    std::set<std::string> chosen;
    const std::string home = context_.environment().home.string();
    for (const auto& g : groups()) {
        for (const auto& item : g.items) {
            const auto rule = QuickCleanRuleCatalog::ruleID(item, g.kind, home);
            if (!rule) continue;
            visible.insert(*rule);
            // One ticked item is enough to enable its rule, even if other items of the same rule
            // are unticked; the store knows rules, not items.
            if (!quickExcludedItemIDs_.contains(item.id)) chosen.insert(*rule);
        }
    }
    std::set<std::string> enabled;
    for (const auto& r : quickPreferences_.enabledRuleIDs) {
        if (!visible.contains(r)) enabled.insert(r);
    }
    enabled.insert(chosen.begin(), chosen.end());
    context_.quickPreferencesStore().save(enabled, context_.now());
    // Loads the saved state back, so the next applyQuickResult does not work from the old
    // preferences.
    reloadQuickPreferences();
}

// Emits nothing; the caller signals once the set is complete.
void QuickSelectionState::excludeQuickByDefault() {
    quickExcludedItemIDs_.clear();
    for (const auto& g : groups()) {
        for (const auto& item : g.items) {
            if (!hasQuickRule(item, g.kind) || !item.selectedByDefault()) quickExcludedItemIDs_.insert(item.id);
        }
    }
}

// The store is cleared before the reload, otherwise the old choice would come straight back into
// quickPreferences_.
void QuickSelectionState::resetQuickSelection() {
    context_.quickPreferencesStore().clear();
    reloadQuickPreferences();
    excludeQuickByDefault();
    emit selectionChanged();
}

void QuickSelectionState::proceedToQuickPlan() {
    auto& nav = *peers_.navigation;
    if (nav.cleanMode() != CleanMode::quick || nav.flow().kind() != ScanFlow::Case::diagnosis) return;
    auto chosen = quickSelectedItems();
    if (chosen.empty()) return;
    // The review has to exist before the flow moves to the plan, since canCleanQuickPlan refuses a
    // plan without one.
    quickReview_ = QuickCleanReview(std::move(chosen));
    emit quickReviewChanged();
    nav.setFlow(ScanFlow::plan());
    const std::int64_t size = quickReview_->size();
    AnalyticsTracker::shared().track(AnalyticsEvent::confirmStarted,
                                     {{"mode", std::string("quick")},
                                      {"item_count", static_cast<std::int64_t>(quickReview_->items.size())},
                                      {"total_bytes", size},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(size))}});
}

void QuickSelectionState::reloadQuickPreferences() {
    quickPreferences_ = context_.quickPreferencesStore().load();
    emit quickPreferencesChanged();
}

void QuickSelectionState::resetForScan(bool resetQuickRemember) {
    quickExcludedItemIDs_.clear();
    quickReview_.reset();
    // Worked out before the flag is overwritten, so the signal goes out only on a real change from
    // off to on. All fields are updated before the first signal, so no slot sees a half-reset
    // state.
    const bool rememberTurnedOn = resetQuickRemember && !quickRememberSelection_;
    if (resetQuickRemember) quickRememberSelection_ = true;
    emit selectionChanged();
    emit quickReviewChanged();
    if (rememberTurnedOn) emit quickRememberSelectionChanged();
}

// Works on the groups passed in, not on those of the review peer. Saved preferences can only
// narrow the defaults: an item that is off by default stays off even if its rule is enabled, and
// an item that is on by default goes off when a saved selection lacks its rule. Without a saved
// selection the defaults alone decide.
void QuickSelectionState::applyQuickResult(const std::vector<ScanGroup>& groups) {
    quickReview_.reset();
    quickExcludedItemIDs_.clear();
    const std::string home = context_.environment().home.string();
    for (const auto& group : groups) {
        for (const auto& item : group.items) {
            const auto rule = QuickCleanRuleCatalog::ruleID(item, group.kind, home);
            const bool off = !rule || !item.selectedByDefault() ||
                             (quickPreferences_.hasSavedSelection && !quickPreferences_.enabledRuleIDs.contains(*rule));
            if (off) quickExcludedItemIDs_.insert(item.id);
        }
    }
    emit selectionChanged();
    emit quickReviewChanged();
}

// Excludes every restored item, so nothing is chosen until the user ticks it or resets to the
// defaults. The saved rules are reloaded but not applied to the ticks.
void QuickSelectionState::restoreQuickSnapshot(const std::vector<ScanGroup>& groups) {
    quickPreferences_ = context_.quickPreferencesStore().load();
    quickExcludedItemIDs_.clear();
    for (const auto& g : groups) {
        for (const auto& item : g.items) quickExcludedItemIDs_.insert(item.id);
    }
    emit quickPreferencesChanged();
    emit selectionChanged();
}

void QuickSelectionState::clearQuickReview() {
    quickReview_.reset();
    emit quickReviewChanged();
}

// An empty exclusion set does not mean an empty selection: any item with a quick rule still in the
// review peer's groups counts as chosen afterwards.
void QuickSelectionState::clearQuickSelection() {
    quickExcludedItemIDs_.clear();
    quickReview_.reset();
    emit selectionChanged();
    emit quickReviewChanged();
}

}  // namespace tessary

#include "moc_QuickSelectionState.cpp"
