// The usage events of finished scans.

#include "app/AppState.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

namespace {

// Reports finished scans as usage events computed from the state's current members.
// trackModeScanCompleted sums the item list of a quick or deep scan, while trackScanCompleted
// walks groups_ and adds one event per group. Both take their duration from scanStartedAt_, so
// they have to run after the result is in place and before another scan resets the start time.
struct Totals {
    std::int64_t items = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

Totals totalsOf(const std::vector<ScanItem>& items) {
    Totals t;
    for (const auto& item : items) {
        ++t.items;
        t.files += item.fileCount;
        t.bytes += item.size;
    }
    return t;
}

}  // namespace

// Gives 0 when no start was recorded. A Full Disk Access top-up sets a new start, so its duration
// covers the top-up alone and not the scan it completes.
double AppState::scanDuration() const {
    if (!scanStartedAt_) return 0;
    return AnalyticsTracker::durationSeconds(std::chrono::duration<double>(now() - *scanStartedAt_).count());
}

// Any mode other than quick is reported as deep and measured from deepItems().
void AppState::trackModeScanCompleted(CleanMode mode) {
    const bool quick = mode == CleanMode::quick;
    // Items, files and bytes come from the mode's own list, but group_count below comes from
    // groups_, so the two need not describe the same set. An empty list gives zeros.
    const Totals t = totalsOf(quick ? quickItems() : deepItems());
    AnalyticsTracker::Parameters properties = {{"mode", std::string(quick ? "quick" : "deep")},
                                               {"group_count", static_cast<std::int64_t>(groups_.size())},
                                               {"question_count", 0},
                                               {"item_count", t.items},
                                               {"file_count", t.files},
                                               {"total_bytes", t.bytes},
                                               {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(t.bytes))},
                                               {"duration", scanDuration()}};
    // Present only in quick events; a deep event lacks the key rather than carrying false.
    if (quick) properties.emplace("saved_selection", quickPreferences_.hasSavedSelection);
    AnalyticsTracker::shared().track(AnalyticsEvent::scanCompleted, std::move(properties));
}

// Expects groups_ and questions_ to hold the finished result already; finishScan calls it after
// applyScanned for that reason.
void AppState::trackScanCompleted() {
    std::int64_t items = 0, files = 0, bytes = 0, preExcluded = 0, notDefault = 0;
    for (const auto& g : groups_) {
        items += static_cast<std::int64_t>(g.items.size());
        files += g.fileCount();
        bytes += g.totalSize();
        for (const auto& item : g.items) {
            // The two tests are independent, so one item can raise both counters and their sum may
            // exceed the item count.
            if (item.preExcluded) ++preExcluded;
            if (!item.selectedByDefault()) ++notDefault;
        }
    }
    auto& tracker = AnalyticsTracker::shared();
    tracker.track(AnalyticsEvent::scanCompleted, {{"group_count", static_cast<std::int64_t>(groups_.size())},
                                                  {"question_count", static_cast<std::int64_t>(questions_.size())},
                                                  {"item_count", items},
                                                  {"file_count", files},
                                                  {"total_bytes", bytes},
                                                  {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(bytes))},
                                                  {"duration", scanDuration()},
                                                  {"preexcluded_count", preExcluded},
                                                  {"default_excluded_count", notDefault}});
    // A second pass, so the scan's total goes out before its groups. A scan without groups sends
    // the total alone.
    for (const auto& g : groups_) {
        // Counted again for this group only: groups with 2 and 1 pre-excluded items send 2 and 1
        // here, after the total event sent 3.
        const auto groupPreExcluded = static_cast<std::int64_t>(
            std::ranges::count_if(g.items, [](const ScanItem& item) { return item.preExcluded; }));
        // A group without items is still reported, with an item count of 0.
        tracker.track(AnalyticsEvent::scanGroupFound,
                      {{"group_kind", std::string(AnalyticsTracker::groupKindName(g.kind))},
                       {"risk", std::string(AnalyticsTracker::riskName(risk(g.kind)))},
                       {"item_count", static_cast<std::int64_t>(g.items.size())},
                       {"file_count", g.fileCount()},
                       {"bytes", g.totalSize()},
                       {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(g.totalSize()))},
                       {"preexcluded_count", groupPreExcluded}});
    }
}

}  // namespace tessary
