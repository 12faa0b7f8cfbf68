/*
 * Turns the state of a running folder crop into the titles, steps and figures of the shared
 * progress view. progressFor() builds a complete description from the session and keeps nothing
 * between calls. The constructor hands it to the base class as a function and ties the session's
 * change signals to refresh(). The session is held by reference throughout, so it must outlive the
 * view.
 */
#include "ui/crop/VideoCropProgressView.h"

#include <algorithm>

#include "app/crop/VideoCropBatchSession.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"

namespace tessary {

VideoOperationProgress VideoCropProgressView::progressFor(VideoCropBatchSession& session) {
    using Phase = VideoCropBatchSession::Phase;
    const Phase phase = session.phase();
    const bool finding = phase == Phase::finding;
    const bool exporting = phase == Phase::exporting;
    const auto text = [](std::string value) { return Paint::qs(value); };

    VideoOperationProgress p;
    for (const char* key :
         {"video.crop.step.find", "video.crop.step.detect", "video.crop.step.review", "video.crop.step.export"})
        p.steps.push_back(text(L(key)));
    // The review step is listed but never active here. A phase that is neither finding nor
    // exporting counts as detecting, in this line and in the texts below.
    p.activeStep = finding ? 0 : exporting ? 3 : 1;
    p.title = text(L(finding ? "video.crop.finding" : exporting ? "video.crop.exporting" : "video.crop.detecting"));
    p.subtitle = text(L(finding     ? "video.crop.progress.findHint"
                        : exporting ? "video.crop.progress.exportHint"
                                    : "video.crop.progress.detectHint"));
    p.symbol = finding ? "folder" : exporting ? "square.and.arrow.up" : "crop";

    if (finding) {
        describeDiscovery(p, session.discoveryProgress(), "video.crop.progress.reading");
    } else {
        const std::string done = LNumber(session.completed());
        const std::string total = LNumber(session.total());
        if (exporting) {
            // A result without an output was processed but not saved: ten results of which two
            // have none give a count of 8.
            const auto saved =
                std::ranges::count_if(session.results(), [](const auto& r) { return r.output.has_value(); });
            p.metric = text(L("video.crop.progress.processed", done, total));
            p.detail = text(L("video.crop.progress.savedCount", LNumber(saved)));
        } else {
            p.metric = text(L("video.crop.progress.checked", done, total));
            p.detail = text(
                L("video.crop.progress.suggestions", LNumber(static_cast<std::int64_t>(session.candidates().size()))));
        }
        describeItem(p, session.completed(), session.total(), session.fraction(),
                     exporting ? "video.crop.progress.exportingFile" : "video.crop.progress.checkingFile",
                     session.currentName());
    }
    p.footer = text(L(exporting ? "video.crop.progress.copiesHint" : "video.crop.progress.reviewHint"));
    p.footerSymbol = "checkmark.shield";
    p.stopTitle = text(L(exporting ? "video.crop.progress.stopExport" : "video.crop.progress.stopScan"));
    // Has to follow the assignments above, since it replaces the phase's title and stop label. The
    // steps and figures stay as they are while the batch winds down.
    if (session.isCancelling()) {
        p.title = text(L("video.crop.progress.stopping"));
        p.stopTitle = p.title;
    }
    p.stopDisabled = session.isCancelling();
    // The handler refers to the session itself, so a description must not be used after its
    // session is gone.
    p.onStop = [&session] { session.cancel(); };
    return p;
}

VideoCropProgressView::VideoCropProgressView(VideoCropBatchSession& session, QWidget* parent)
    : VideoToolProgressView([&session] { return progressFor(session); }, parent) {
    // The list is deduced as a single type, so a signal added here needs the same signature as the
    // others.
    for (auto signal : {&VideoCropBatchSession::phaseChanged, &VideoCropBatchSession::progressChanged,
                        &VideoCropBatchSession::discoveryProgressChanged, &VideoCropBatchSession::resultsChanged,
                        &VideoCropBatchSession::candidatesChanged})
        connect(&session, signal, this, [this] { refresh(); });
}

}  // namespace tessary

#include "moc_VideoCropProgressView.cpp"
