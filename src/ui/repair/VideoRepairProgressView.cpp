#include "ui/repair/VideoRepairProgressView.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/theme/Formatters.h"

namespace tessary {

double VideoRepairProgressView::overallFraction(std::int64_t completed, std::int64_t total, double fraction) {
    const double divisor = static_cast<double>(std::max<std::int64_t>(total, 1));
    const double share = (static_cast<double>(completed) + fraction) / divisor;
    if (std::isnan(share) || share < 0) return 0;
    return std::min(share, 1.0);
}

void VideoRepairProgressView::describeDiscovery(VideoOperationProgress& p, const VideoDiscoveryProgress& discovery,
                                                const char* readingKey) {
    p.metric = Paint::qs(L("video.crop.progress.found", LNumber(discovery.foundVideos)));
    p.detail = Paint::qs(L("video.crop.progress.filesChecked", LNumber(discovery.checkedFiles)));
    p.fraction.reset();
    p.currentLabel = Paint::qs(L(readingKey));
    p.currentName.clear();
    p.currentHelp.clear();
    if (discovery.currentURL) {
        p.currentName = Paint::qs(discovery.currentURL->filename().string());
        p.currentHelp = Paint::qs(tildePath(*discovery.currentURL));
    }
    // The tooltip stays empty while no file is in hand.
    if (p.currentName.isEmpty()) p.currentName = Paint::qs(L("video.crop.progress.preparing"));
}

void VideoRepairProgressView::describeItem(VideoOperationProgress& p, std::int64_t completed, std::int64_t total,
                                           double fraction, const char* labelKey, const std::string& name) {
    p.fraction = overallFraction(completed, total, fraction);
    p.currentLabel = Paint::qs(L(labelKey));
    p.currentName = Paint::qs(name);
    p.currentHelp = p.currentName;
    if (p.currentName.isEmpty()) p.currentName = Paint::qs(L("video.crop.progress.preparing"));
}

VideoOperationProgress VideoRepairProgressView::progressFor(VideoRepairSession& session) {
    using Phase = VideoRepairSession::Phase;
    const Phase phase = session.phase();
    const bool finding = phase == Phase::finding;
    const bool repairing = phase == Phase::repairing;
    const bool stopping = session.stopRequested();
    const auto text = [](std::string value) { return Paint::qs(value); };

    VideoOperationProgress p;
    for (const char* key :
         {"video.repair.step.find", "video.repair.step.check", "video.repair.step.review", "video.repair.step.repair"})
        p.steps.push_back(text(L(key)));
    p.activeStep = finding ? 0 : repairing ? 3 : 1;
    const char* stoppingKey = finding ? "video.repair.progress.stoppingFind" : "video.repair.stopping";
    p.title = text(L(stopping    ? stoppingKey
                     : finding   ? "video.repair.finding"
                     : repairing ? "video.repair.working"
                                 : "video.repair.checking"));
    p.subtitle = text(L(finding     ? "video.repair.progress.findHint"
                        : repairing ? "video.repair.progress.repairHint"
                                    : "video.repair.progress.checkHint"));
    p.symbol = finding ? "folder" : repairing ? "wrench.and.screwdriver" : "waveform";

    if (finding) {
        describeDiscovery(p, session.discoveryProgress(), "video.repair.progress.reading");
    } else {
        const std::string done = LNumber(session.completed());
        const std::string total = LNumber(session.total());
        if (repairing) {
            const auto saved =
                std::ranges::count_if(session.results(), [](const auto& r) { return r.output.has_value(); });
            p.metric = text(L("video.repair.progress.processed", done, total));
            p.detail = text(L("video.repair.progress.saved", LNumber(saved)));
        } else {
            const auto repairable =
                std::ranges::count_if(session.inspections(), [](const auto& i) { return canRepair(i.issue); });
            p.metric = text(L("video.repair.progress.checked", done, total));
            p.detail = text(L("video.repair.progress.repairable", LNumber(repairable)));
        }
        describeItem(p, session.completed(), session.total(), session.fraction(),
                     repairing ? "video.repair.progress.repairingFile" : "video.repair.progress.checkingFile",
                     session.currentName());
    }
    p.footer = text(L(repairing ? "video.repair.progress.copiesHint" : "video.repair.progress.reviewHint"));
    p.footerSymbol = repairing ? "doc.on.doc" : "checkmark.shield";
    p.stopTitle = text(L(stopping    ? stoppingKey
                         : finding   ? "video.repair.progress.stopFind"
                         : repairing ? "video.repair.stop"
                                     : "video.repair.progress.stopCheck"));
    p.stopDisabled = stopping;
    p.onStop = [&session] { session.stopAfterCurrent(); };
    return p;
}

VideoRepairProgressView::VideoRepairProgressView(VideoRepairSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new VideoOperationProgressView(progressFor(session_));
    layout->addWidget(view_);
    pacer_ =
        new VideoProgressPacer([view = view_](VideoOperationProgress p) { view->setProgress(std::move(p)); }, this);
    for (auto signal : {&VideoRepairSession::phaseChanged, &VideoRepairSession::progressChanged,
                        &VideoRepairSession::discoveryProgressChanged, &VideoRepairSession::resultsChanged,
                        &VideoRepairSession::inspectionsChanged})
        connect(&session_, signal, this, &VideoRepairProgressView::refresh);
}

void VideoRepairProgressView::refresh() { pacer_->offer(progressFor(session_)); }

}  // namespace tessary

#include "moc_VideoRepairProgressView.cpp"
