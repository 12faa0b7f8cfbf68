#pragma once

#include <QWidget>

#include "ui/video/VideoOperationProgressView.h"
#include "ui/video/VideoProgressPacer.h"

namespace tessary {

class VideoCropBatchSession;

// The folder crop's progress while it finds, analyses or exports: the
// session's state in the words of the shared progress view, whose stop
// button cancels the batch. Keeps no state; follows the session's change
// signals. Main thread.
class VideoCropProgressView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropProgressView)

public:
    static VideoOperationProgress progressFor(VideoCropBatchSession& session);

    explicit VideoCropProgressView(VideoCropBatchSession& session, QWidget* parent = nullptr);

    VideoOperationProgressView* view() const { return view_; }

private:
    void refresh();

    VideoCropBatchSession& session_;
    VideoOperationProgressView* view_ = nullptr;
    VideoProgressPacer* pacer_ = nullptr;
};

}  // namespace tessary
