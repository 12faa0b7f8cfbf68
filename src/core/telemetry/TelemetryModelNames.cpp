/*
 * Maps the data model's enums to fixed strings for usage events and crash reports, and derives the
 * screen context of a crash report from the main window's state. The name functions are
 * independent lookups with no shared state. For the context, setUIContext asks diskSurface and
 * uiPhase for two of its three values, copies them into owned strings and hands them to the
 * overload that takes strings.
 */
#include "core/telemetry/AnalyticsTracker.h"
#include "core/telemetry/CrashReporter.h"

// The parts of the usage-event and crash-report layers that name the data
// model's values.

namespace tessary {

// The switch has no default label, so a compiler that checks enum switches can point out an
// unhandled tag. A value that matches no case is named "safe" by the last line.
std::string_view AnalyticsTracker::riskName(RiskTag risk) {
    switch (risk) {
        case RiskTag::safe:
            return "safe";
        case RiskTag::caution:
            return "caution";
        case RiskTag::high:
            return "high";
    }
    return "safe";
}

// "none" stands for an absent cost and also for a value that matches no case, so the two look
// alike to a reader of the name.
std::string_view AnalyticsTracker::costName(std::optional<CostTag> cost) {
    if (!cost) return "none";
    switch (*cost) {
        case CostTag::rebuildable:
            return "rebuildable";
        case CostTag::redownload:
            return "redownload";
        case CostTag::needsConfirm:
            return "needs_confirm";
        case CostTag::irrecoverable:
            return "irrecoverable";
    }
    return "none";
}

std::string_view AnalyticsTracker::navSectionName(NavSection section) {
    switch (section) {
        case NavSection::home:
            return "home";
        case NavSection::smartScan:
            return "smart_scan";
        case NavSection::photos:
            return "photos";
        case NavSection::uninstall:
            return "uninstall";
        case NavSection::settings:
            return "settings";
    }
    return "home";
}

// A kind that matches no case gets "unknown_large", the same name as GroupKind::unknownLarge.
std::string_view AnalyticsTracker::groupKindName(GroupKind kind) {
    switch (kind) {
        case GroupKind::systemCache:
            return "system_cache";
        case GroupKind::devCache:
            return "dev_cache";
        case GroupKind::browserCache:
            return "browser_cache";
        case GroupKind::simRuntime:
            return "sim_runtime";
        case GroupKind::modelCache:
            return "model_cache";
        case GroupKind::appData:
            return "app_data";
        case GroupKind::appLeftover:
            return "app_leftover";
        case GroupKind::largeDownloads:
            return "large_downloads";
        case GroupKind::duplicates:
            return "duplicates";
        case GroupKind::repoArtifacts:
            return "repo_artifacts";
        case GroupKind::languageFiles:
            return "language_files";
        case GroupKind::unknownLarge:
            return "unknown_large";
        case GroupKind::imCache:
            return "im_cache";
        case GroupKind::imMedia:
            return "im_media";
        case GroupKind::imFiles:
            return "im_files";
        case GroupKind::deviceBackups:
            return "device_backups";
        case GroupKind::mailAttachments:
            return "mail_attachments";
        case GroupKind::trash:
            return "trash";
        case GroupKind::deepAnalysis:
            return "deep_analysis";
    }
    return "unknown_large";
}

// The flow counts only in the smart-scan section; elsewhere the phase is "idle" even if the flow
// is scanning or cleaning.
std::string_view CrashReporter::uiPhase(NavSection navigation, const ScanFlow& flow) {
    if (navigation != NavSection::smartScan) return "idle";
    return flow.caseName();
}

// The order of the tests matters: first the section, then a visible overview, which wins over any
// flow state, and only then the flow. With the overview hidden, a diagnosis in deep mode gives
// "deep_analysis" or "deep_report" depending on analysisVisible; in other modes that flag has no
// effect.
std::optional<std::string_view> CrashReporter::diskSurface(NavSection navigation, const ScanFlow& flow,
                                                           CleanMode cleanMode, bool overviewVisible,
                                                           bool analysisVisible) {
    if (navigation != NavSection::smartScan) return std::nullopt;
    if (overviewVisible) return "overview";
    const bool deep = cleanMode == CleanMode::deep;
    switch (flow.kind()) {
        case ScanFlow::Case::idle:
            return "overview";
        case ScanFlow::Case::scanning:
            return deep ? "deep_scan" : "quick_scan";
        case ScanFlow::Case::cleaning:
            return "cleaning";
        case ScanFlow::Case::diagnosis:
            if (!deep) return "quick_results";
            return analysisVisible ? "deep_analysis" : "deep_report";
        case ScanFlow::Case::confirm:
            return "confirm";
        case ScanFlow::Case::plan:
            return "plan";
        case ScanFlow::Case::done:
            return "done";
    }
    return std::nullopt;
}

void CrashReporter::setUIContext(NavSection navigation, const ScanFlow& flow, CleanMode cleanMode,
                                 bool diskOverviewVisible, bool deepShowingAnalysis) {
    auto surface = diskSurface(navigation, flow, cleanMode, diskOverviewVisible, deepShowingAnalysis);
    // The tessary:: qualifier is needed because the class's own rawValue(Activity) hides the one
    // for NavSection.
    setUIContext(std::string(tessary::rawValue(navigation)), std::string(uiPhase(navigation, flow)),
                 surface ? std::optional<std::string>(std::string(*surface)) : std::nullopt);
}

}  // namespace tessary
