#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "core/repair/VideoRepairModels.h"
#include "ui/video/VideoOperationProgressView.h"
#include "ui/video/VideoProgressPacer.h"

namespace tessary {

// The folder tools' progress while they find, check and work through their
// files: the shared progress view over what the tool's screen describes,
// offered again at the pace of the pacer whenever refresh() is called.
// Keeps no state of its own. Main thread.
class VideoToolProgressView : public QWidget {
public:
    using Describe = std::function<VideoOperationProgress()>;

    // The overall share: the finished items plus the one in hand, over at
    // least one item, within 0 to 1 (not a number counts as 0).
    static double overallFraction(std::int64_t completed, std::int64_t total, double fraction);
    // The folder walk's counts and the file in hand, the reading line
    // titled by `readingKey`.
    static void describeDiscovery(VideoOperationProgress& progress, const VideoDiscoveryProgress& discovery,
                                  const char* readingKey);
    // The run's bar and the file in hand, titled by `labelKey`; an empty name
    // reads as preparing.
    static void describeItem(VideoOperationProgress& progress, std::int64_t completed, std::int64_t total,
                             double fraction, const char* labelKey, const std::string& name);

    VideoOperationProgressView* view() const { return view_; }

protected:
    explicit VideoToolProgressView(Describe describe, QWidget* parent = nullptr);
    VideoToolProgressView(const VideoToolProgressView&) = delete;
    VideoToolProgressView& operator=(const VideoToolProgressView&) = delete;

    // Offers what the session shows now.
    void refresh();

private:
    Describe describe_;
    VideoOperationProgressView* view_ = nullptr;
    VideoProgressPacer* pacer_ = nullptr;
};

}  // namespace tessary
