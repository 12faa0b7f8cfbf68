#include "ui/disk/CleanRecordPresentation.h"

#include "core/i18n/Localization.h"

namespace tessary::CleanRecordPresentation {

std::int64_t issueCount(const CleanRecord& record) {
    if (record.failedCount) return *record.failedCount;
    if (record.failures) return static_cast<std::int64_t>(record.failures->size());
    return 0;
}

bool hasIssues(const CleanRecord& record) { return issueCount(record) > 0; }

CleanupOutcomeState outcome(const CleanRecord& record) {
    return cleanupOutcomeState(record.displayItemCount(), issueCount(record));
}

std::string titleKey(const CleanRecord& record) {
    if (record.kind) return std::string(tessary::titleKey(*record.kind));
    return std::string(record.titleKey());
}

CleanRecordKind effectiveKind(const CleanRecord& record) {
    if (record.kind) return *record.kind;
    return record.isDiskCleanup() ? CleanRecordKind::disk : CleanRecordKind::uninstall;
}

std::string detailText(const CleanRecord& record) {
    if (!record.items.empty()) {
        std::string text = record.items[0].name;
        if (record.items.size() > 1) text += L("common.listSeparator") + record.items[1].name;
        if (record.items.size() > 2) text += " \u00B7 +" + std::to_string(record.items.size() - 2);
        return text;
    }
    if (record.failures && !record.failures->empty()) return record.failures->front().name;
    return L("home.history.summaryOnly");
}

std::vector<CleanRecord> visibleRecords(const std::vector<CleanRecord>& records, const Filter& filter) {
    std::vector<CleanRecord> out;
    for (const auto& r : records) {
        if (filter.recordID && r.id != *filter.recordID) continue;
        if (filter.kind && effectiveKind(r) != *filter.kind) continue;
        if (filter.issuesOnly && !hasIssues(r)) continue;
        out.push_back(r);
    }
    return out;
}

}  // namespace tessary::CleanRecordPresentation
