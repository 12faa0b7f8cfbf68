#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "core/repair/VideoRepairModels.h"
#include "ui/video/VideoOperationProgressView.h"
#include "ui/video/VideoProgressPacer.h"

namespace tessary {

class VideoRepairSession;

// The repair tool's progress while it finds, checks or repairs: the
// session's state in the words of the shared progress view, whose stop
// button lets the file in hand finish and starts no other. Keeps no state;
// follows the session's change signals. Main thread.
class VideoRepairProgressView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoRepairProgressView)

public:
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
    // What the progress view shows for the session as it is now.
    static VideoOperationProgress progressFor(VideoRepairSession& session);

    explicit VideoRepairProgressView(VideoRepairSession& session, QWidget* parent = nullptr);

    VideoOperationProgressView* view() const { return view_; }

private:
    void refresh();

    VideoRepairSession& session_;
    VideoOperationProgressView* view_ = nullptr;
    VideoProgressPacer* pacer_ = nullptr;
};

}  // namespace tessary
