#include "app/AppSession.h"

#include <QObject>
#include <algorithm>
#include <vector>

#include "app/photos/PhotoCleanupEngines.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/i18n/ScanTextRelocalizer.h"
#include "core/rules/RuleLoader.h"
#include "core/telemetry/CrashReporter.h"

namespace tessary {

namespace {

// How long destroying the session waits for a running clean and the queued
// writes before it records what was done.
constexpr auto kQuitBound = std::chrono::seconds(30);

const std::vector<std::string> kNamePrefixes = {"item.name.", "time."};
const std::vector<std::string> kDetailPrefixes = {"item.detail.", "item.hint.", "item.date.", "time."};
const std::vector<std::string> kSectionPrefixes = {"item.section."};
const std::vector<std::string> kScanningPrefixes = {"scan.step."};
const std::vector<std::string> kCleaningPrefixes = {"scan.step.", "item.name.", "time."};

ScanItem relocalized(ScanItem item, GroupKind kind, const std::string& from, const std::string& to) {
    using ScanTextRelocalizer::relocalizeScanText;
    item.name = relocalizeScanText(item.name, from, to, kNamePrefixes);
    const std::string oldDetail = item.detail;
    item.detail = relocalizeScanText(item.detail, from, to, kDetailPrefixes);
    if (item.section) item.section = relocalizeScanText(*item.section, from, to, kSectionPrefixes);
    if (kind == GroupKind::deviceBackups && item.modifiedDate) {
        const auto args = ScanTextRelocalizer::localizedArguments(oldDetail, from, "item.detail.deviceBackupFmt");
        if (args && !args->empty()) {
            item.detail = L("item.detail.deviceBackupFmt", args->front(),
                            LDate(*item.modifiedDate, DateStyle::mediumStyle, DateStyle::shortStyle, to));
        }
    }
    if (kind == GroupKind::mailAttachments && item.modifiedDate) {
        item.name = L(item.readOnly ? "item.name.mailAttachmentsFmt" : "item.name.mailDownloadsFmt",
                      LMonth(*item.modifiedDate, to));
    }
    return item;
}

}  // namespace

AppSession::AppSession(DeepSessionStore deepSessionStore, Options options, LocalizationManager* localization)
    : context_(std::move(deepSessionStore), std::move(options)),
      navigation_(context_, peers_, NavigationState::defaultEngines(context_)),
      scan_(context_, peers_, DiskScanState::defaultEngines(context_)),
      review_(context_, peers_),
      quickSelection_(context_, peers_),
      clean_(context_, peers_, CleanState::defaultEngines(context_)),
      history_(context_, peers_),
      fda_(context_, peers_, FullDiskAccessState::defaultEngines()),
      report_(context_, peers_, DeepReportState::defaultEngines(context_)),
      followUp_(context_, peers_, FollowUpState::defaultEngines(context_)),
      settings_(context_.settings(), localization != nullptr ? *localization : LocalizationManager::shared(),
                SettingsState::defaultEngines()),
      uninstall_(context_, UninstallState::defaultEngines(context_)),
      photos_(context_, PhotoCleanupEngines::standard(context_),
              VideoRepairSession::defaultEngines(context_.environment())),
      videoCrop_(context_.workPool(), VideoCropBatchSession::defaultEngines()),
      folder_(context_.workPool(), FolderCleanState::defaultEngines(context_)) {
    peers_ =
        SessionPeers{&navigation_, &scan_, &review_, &quickSelection_, &clean_, &history_, &fda_, &report_, &followUp_};

    settings_.engines.relocalizeScanContent = [this](const std::string& from, const std::string& to) {
        relocalizeScanContent(from, to);
    };
    settings_.engines.relocalizePhotoProgress = [this](const std::string& from, const std::string& to) {
        photos_.relocalizeProgress(from, to);
    };
    // The Photos section opens the folder crop tool and keeps other video
    // tools closed while it works.
    photos_.engines.cropBusy = [this] { return videoCrop_.isBusy(); };
    photos_.engines.cropChooseFolder = [this] { return videoCrop_.chooseFolder(); };
    // The repair and crop tools record their runs as every other tool does.
    const auto appendHistory = [history = &context_.cleanupHistory()](CleanRecord record) {
        history->append(std::move(record));
    };
    photos_.videoRepair().engines.historyAppender = appendHistory;
    videoCrop_.engines.historyAppender = appendHistory;
    // Files the folder cleanup, the crop or the repair tool trashed or
    // replaced leave the Photos findings and figure when they were the
    // library's.
    QObject::connect(&folder_, &FolderCleanState::filesChanged, &photos_,
                     [this](const std::string& root) { photos_.libraryFilesChanged(root); });
    QObject::connect(&videoCrop_, &VideoCropBatchSession::originalsDecidedChanged, &photos_, [this] {
        if (videoCrop_.originalsDecided() && videoCrop_.sourceDirectory())
            photos_.libraryFilesChanged(*videoCrop_.sourceDirectory());
    });
    VideoRepairSession& repair = photos_.videoRepair();
    QObject::connect(&repair, &VideoRepairSession::originalsDecidedChanged, &photos_, [this, &repair] {
        if (repair.originalsDecided() && repair.sourceDirectory())
            photos_.libraryFilesChanged(*repair.sourceDirectory());
    });
    QObject::connect(&settings_, &SettingsState::mediaSettingsChanged, &photos_,
                     [this] { photos_.setVideoQuality(settings_.videoQuality()); });
    // One probe and one opener for the banner and the settings window, so a
    // replaced probe answers both.
    settings_.engines.fdaChecker = [this] { return fda_.accessGranted(); };
    settings_.engines.fdaSettingsOpener = [this] {
        if (fda_.engines.fdaSettingsOpener) fda_.engines.fdaSettingsOpener();
    };

    QObject::connect(&clean_, &CleanState::deepItemsCleaned, &review_, [this](const std::vector<Uuid>& ids) {
        review_.lockItems(ids);
        report_.persistDeepSessionLater();
    });

    // The disk screens follow whether disk work is under way; part of it
    // lives in the clean and the AI states.
    QObject::connect(&clean_, &CleanState::cleanResultChanged, &navigation_, &NavigationState::diskWorkChanged);
    QObject::connect(&report_, &DeepReportState::deepAnalysisChanged, &navigation_, &NavigationState::diskWorkChanged);
    QObject::connect(&followUp_, &FollowUpState::conversationChanged, &navigation_, &NavigationState::diskWorkChanged);

    // The rule pack is loaded now rather than by the first scan, so that a
    // broken pack reaches the crash-report layer once, at start. Only the
    // error's domain and code leave the machine, never its text.
    (void)RuleLoader::shared();
    if (const auto failure = RuleLoader::sharedLoadFailure()) CrashReporter::shared().capture("rulePackLoad", *failure);

    if (const auto& session = report_.deepSession()) history_.archiveDeepSession(*session);
    history_.importSnapshotAtStartUp();
    scan_.refreshDiskInfo();
}

AppSession::~AppSession() {
    (void)prepareForQuit(kQuitBound);
    // A clean item still being removed at the bound is let finish: its thread
    // is never abandoned half-way through a folder. The AI pool's wait never
    // sits out a request's time-out: the requests are stopped first.
    report_.stopAIWork();
    followUp_.stopAIWork();
    context_.aiPool().waitForDone();
    context_.workPool().waitForDone();
    context_.writeQueue().waitForDone();
}

bool AppSession::prepareForQuit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    scan_.stopForQuit();
    photos_.stopForQuit();
    folder_.stopForQuit();
    videoCrop_.cancel();
    bool complete = clean_.finishForQuit(deadline);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!context_.waitForPendingWrites(std::chrono::milliseconds(std::max<std::int64_t>(0, left.count()))))
        complete = false;
    return complete;
}

void AppSession::relocalizeScanContent(const std::string& from, const std::string& to) {
    const bool deep = navigation_.cleanMode() == CleanMode::deep;
    if ((deep && report_.deepSession()) || from == to) return;
    review_.relocalizeItems(
        [&](ScanItem item, GroupKind kind) { return relocalized(std::move(item), kind, from, to); });
    const auto& flow = navigation_.flow();
    if (flow.kind() == ScanFlow::Case::scanning) {
        navigation_.setFlow(
            ScanFlow::scanning(ScanTextRelocalizer::relocalizeScanText(flow.detail(), from, to, kScanningPrefixes)));
    } else if (flow.kind() == ScanFlow::Case::cleaning) {
        navigation_.setFlow(
            ScanFlow::cleaning(ScanTextRelocalizer::relocalizeScanText(flow.detail(), from, to, kCleaningPrefixes)));
    }
    report_.clearAINotes();
    if (deep && !review_.deepItems().empty()) {
        report_.reanalyze(to);
        return;
    }
    report_.requestAIExplanations(to);
}

}  // namespace tessary
