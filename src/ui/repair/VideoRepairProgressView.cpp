/*
 * Turns the state of a repair session into the titles, counts, symbols and stop button of the
 * shared progress view. One static function reads the session and fills a fresh value. The
 * constructor gives that function to the base class as a callback and asks for a refresh on the
 * session's change signals. The session is held by reference in the callbacks, so it has to
 * outlive the view.
 */
#include "ui/repair/VideoRepairProgressView.h"

#include <algorithm>

#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"

namespace tessary {

// Reads the phase once and words everything from it. Whatever is neither finding nor repairing
// falls through to the checking texts, so the two flags cover three cases.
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
    // The index follows the order of the keys pushed above: finding is 0, checking 1, repairing 3.
    // Step 2, the review, is never the active one here. Moving a key means changing these numbers
    // too.
    p.activeStep = finding ? 0 : repairing ? 3 : 1;
    // Shared by the title and the stop button, so both say the same while a stop is pending.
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
            // Counts only results with an output: three results of which one has none give 2.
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
    // One request is enough, so the button is dead once it has been made.
    p.stopDisabled = stopping;
    p.onStop = [&session] { session.stopAfterCurrent(); };
    return p;
}

VideoRepairProgressView::VideoRepairProgressView(VideoRepairSession& session, QWidget* parent)
    : VideoToolProgressView([&session] { return progressFor(session); }, parent) {
    // The braced list compiles only while these signals share one signature. With this as context,
    // the connections end with the view.
    for (auto signal : {&VideoRepairSession::phaseChanged, &VideoRepairSession::progressChanged,
                        &VideoRepairSession::discoveryProgressChanged, &VideoRepairSession::resultsChanged,
                        &VideoRepairSession::inspectionsChanged})
        connect(&session, signal, this, [this] { refresh(); });
}

}  // namespace tessary

#include "moc_VideoRepairProgressView.cpp"
