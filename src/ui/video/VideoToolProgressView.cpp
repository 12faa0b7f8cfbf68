/*
 * Fills in a progress description for a folder walk or a per-file run and feeds it to one shared
 * progress view. The static helpers write only into the caller's VideoOperationProgress and touch
 * no widget. The describe callback supplies the first picture while the constructor runs; later
 * ones are fetched by refresh() and pass through the pacer before they reach the view.
 */
#include "ui/video/VideoToolProgressView.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/theme/Formatters.h"

namespace tessary {

double VideoToolProgressView::overallFraction(std::int64_t completed, std::int64_t total, double fraction) {
    const double divisor = static_cast<double>(std::max<std::int64_t>(total, 1));
    // With 2 of 4 items done and the third half way, (2 + 0.5) / 4 gives 0.625.
    const double share = (static_cast<double>(completed) + fraction) / divisor;
    // NaN needs its own test: it compares false with 0, and std::min would hand it back.
    if (std::isnan(share) || share < 0) return 0;
    return std::min(share, 1.0);
}

void VideoToolProgressView::describeDiscovery(VideoOperationProgress& p, const VideoDiscoveryProgress& discovery,
                                              const char* readingKey) {
    p.metric = Paint::qs(L("video.crop.progress.found", LNumber(discovery.foundVideos)));
    p.detail = Paint::qs(L("video.crop.progress.filesChecked", LNumber(discovery.checkedFiles)));
    // Clears a share that describeItem may have left in the same object.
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

void VideoToolProgressView::describeItem(VideoOperationProgress& p, std::int64_t completed, std::int64_t total,
                                         double fraction, const char* labelKey, const std::string& name) {
    p.fraction = overallFraction(completed, total, fraction);
    p.currentLabel = Paint::qs(L(labelKey));
    p.currentName = Paint::qs(name);
    // Copied before the placeholder is set, so an empty name leaves the tooltip empty too.
    p.currentHelp = p.currentName;
    if (p.currentName.isEmpty()) p.currentName = Paint::qs(L("video.crop.progress.preparing"));
}

VideoToolProgressView::VideoToolProgressView(Describe describe, QWidget* parent)
    : QWidget(parent), describe_(std::move(describe)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Calls describe_ at once, so an empty std::function would throw here.
    view_ = new VideoOperationProgressView(describe_());
    layout->addWidget(view_);
    pacer_ =
        new VideoProgressPacer([view = view_](VideoOperationProgress p) { view->setProgress(std::move(p)); }, this);
}

void VideoToolProgressView::refresh() { pacer_->offer(describe_()); }

}  // namespace tessary
