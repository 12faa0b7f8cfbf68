#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "ui/video/VideoOperationProgressView.h"

namespace tessary {

// Passes the repair and crop progress screens' updates on a few times a
// second: a check of thousands of small files would otherwise redraw the
// whole card for every file. An update that changes the step, the title or
// the stop button goes on at once; one that only moves the counts waits for
// the next tick, and the last one always arrives. Owned by its screen; main
// thread.
class VideoProgressPacer final : public QObject {
public:
    using Apply = std::function<void(VideoOperationProgress)>;
    VideoProgressPacer(Apply apply, QObject* parent);

    void offer(VideoOperationProgress progress);

private:
    void flush();

    Apply apply_;
    QTimer timer_;
    QElapsedTimer since_;
    std::optional<VideoOperationProgress> pending_;
    std::optional<VideoOperationProgress> shown_;
};

}  // namespace tessary
