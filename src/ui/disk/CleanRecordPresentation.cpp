/*
 * Turns a cleanup record into the keys and texts shown for it, and picks the records a filter lets
 * through. Two functions carry the shared decisions: issueCount() feeds the outcome, the result
 * word, the issues filter and the video title, while effectiveKind() feeds the tool filter and the
 * fallback title. Functions ending in Key return localization keys for the caller to look up;
 * those ending in Text return finished text.
 */
#include "ui/disk/CleanRecordPresentation.h"

#include "core/i18n/Localization.h"
#include "ui/theme/Formatters.h"

namespace tessary::CleanRecordPresentation {
namespace {

// The video tool a record of the video kind comes from. Older records name
// no tool: their items' method tells crop and repair; one without items and
// without failures can only be the Photos compression.
std::string_view videoToolKey(const CleanRecord& record) {
    // A missing tool becomes an empty view, so it takes the same guesses as an empty name. Only
    // the first item's method is read: "crop" leads to video.crop.title, while a method other than
    // crop or repair leaves the view empty and, as there are items, skips the compression guess
    // too, giving the general video title.
    std::string_view tool = record.tool ? std::string_view(*record.tool) : std::string_view();
    if (tool.empty() && !record.items.empty()) {
        const std::string& method = record.items.front().method;
        tool = method == "crop" ? "videoCrop" : method == "repair" ? "videoRepair" : "";
    }
    if (tool.empty() && record.items.empty() && issueCount(record) == 0) tool = "videoCompress";
    if (tool == "videoCrop") return "video.crop.title";
    if (tool == "videoRepair") return "video.repair.title";
    if (tool == "videoCompress") return "photo.slim.title.video";
    return tessary::titleKey(CleanRecordKind::video);
}

}  // namespace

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
    // Video comes first because that one kind covers several tools; other kinds map straight to a
    // title.
    if (record.kind == CleanRecordKind::video) return std::string(videoToolKey(record));
    if (record.kind) return std::string(tessary::titleKey(*record.kind));
    // An older record that changed nothing still came from a tool: the
    // result column says that nothing changed.
    if (!record.hasProcessedItems()) return std::string(tessary::titleKey(effectiveKind(record)));
    return std::string(record.titleKey());
}

std::string resultKey(const CleanRecord& record) {
    // Failures win over processed items: a record with 3 items done and 1 failure reads as issues.
    if (hasIssues(record)) return "history.status.issues";
    return record.hasProcessedItems() ? "history.status.done" : "history.status.empty";
}

std::string sizeText(const CleanRecord& record) {
    const std::int64_t freed = record.freedFromDisk();
    const std::int64_t trashed = record.trashed();
    std::string text;
    // With 0 freed and 134 MB trashed this part stays empty and only the Trash part shows; with
    // both 0 it is a plain zero size. Growth is negated so that the text carries a positive size.
    if (freed < 0) {
        text = L("history.size.grew", formatBytes(-freed));
    } else if (freed > 0 || trashed <= 0) {
        text = formatBytes(freed);
    }
    // What went to the Trash still takes its space: said apart, never as freed.
    if (trashed > 0) {
        if (!text.empty()) text += " \u00B7 ";
        text += L("history.size.trashed", formatBytes(trashed));
    }
    return text;
}

std::string originalText(const CleanRecordItem& item) {
    // Both fields are needed, and a destination other than the two words tested also gives an
    // empty text.
    if (!item.originalPath || !item.originalWent) return {};
    const std::string place = tildePath(*item.originalPath);
    if (*item.originalWent == "trash") return L("history.item.replacedTrashed", place);
    if (*item.originalWent == "deleted") return L("history.item.replacedDeleted", place);
    return {};
}

std::string itemPath(const CleanRecordItem& item) { return tildePath(item.path); }

std::string itemSizeText(const CleanRecordItem& item) {
    if (!item.originalSize) return formatBytes(item.size);
    return formatBytes(*item.originalSize) + " \u2192 " + formatBytes(item.size);
}

std::string failureText(const CleanFailure& failure) {
    if (failure.detail && !failure.detail->empty()) return *failure.detail;
    return L(messageKey(failure.reason));
}

CleanRecordKind effectiveKind(const CleanRecord& record) {
    if (record.kind) return *record.kind;
    return record.isDiskCleanup() ? CleanRecordKind::disk : CleanRecordKind::uninstall;
}

std::string detailText(const CleanRecord& record) {
    if (!record.items.empty()) {
        std::string text = record.items[0].name;
        if (record.items.size() > 1) text += L("common.listSeparator") + record.items[1].name;
        // Five items read as the first two names and +3; exactly two get no suffix.
        if (record.items.size() > 2) text += " \u00B7 +" + std::to_string(record.items.size() - 2);
        return text;
    }
    if (record.failures && !record.failures->empty()) return record.failures->front().name;
    return L("home.history.summaryOnly");
}

std::vector<CleanRecord> visibleRecords(const std::vector<CleanRecord>& records, const Filter& filter) {
    std::vector<CleanRecord> out;
    for (const auto& r : records) {
        // The filters combine: a record must pass each one that is set. The result holds copies in
        // the order given.
        if (filter.recordID && r.id != *filter.recordID) continue;
        if (filter.kind && effectiveKind(r) != *filter.kind) continue;
        if (filter.issuesOnly && !hasIssues(r)) continue;
        out.push_back(r);
    }
    return out;
}

}  // namespace tessary::CleanRecordPresentation
