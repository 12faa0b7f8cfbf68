// The usage events of finished scans.

#include "app/AppState.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

namespace {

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

double AppState::scanDuration() const {
    if (!scanStartedAt_) return 0;
    return AnalyticsTracker::durationSeconds(std::chrono::duration<double>(now() - *scanStartedAt_).count());
}

void AppState::trackQuickScanCompleted() {
    const Totals t = totalsOf(quickItems());
    AnalyticsTracker::shared().track(AnalyticsEvent::scanCompleted,
                                     {{"mode", std::string("quick")},
                                      {"group_count", static_cast<std::int64_t>(groups_.size())},
                                      {"question_count", 0},
                                      {"item_count", t.items},
                                      {"file_count", t.files},
                                      {"total_bytes", t.bytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(t.bytes))},
                                      {"duration", scanDuration()},
                                      {"saved_selection", quickPreferences_.hasSavedSelection}});
}

void AppState::trackDeepScanCompleted() {
    const Totals t = totalsOf(deepItems());
    AnalyticsTracker::shared().track(AnalyticsEvent::scanCompleted,
                                     {{"mode", std::string("deep")},
                                      {"group_count", static_cast<std::int64_t>(groups_.size())},
                                      {"question_count", 0},
                                      {"item_count", t.items},
                                      {"file_count", t.files},
                                      {"total_bytes", t.bytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(t.bytes))},
                                      {"duration", scanDuration()}});
}

void AppState::trackScanCompleted() {
    std::int64_t items = 0, files = 0, bytes = 0, preExcluded = 0, notDefault = 0;
    for (const auto& g : groups_) {
        items += static_cast<std::int64_t>(g.items.size());
        files += g.fileCount();
        bytes += g.totalSize();
        for (const auto& item : g.items) {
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
    for (const auto& g : groups_) {
        const auto groupPreExcluded = static_cast<std::int64_t>(
            std::ranges::count_if(g.items, [](const ScanItem& item) { return item.preExcluded; }));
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
