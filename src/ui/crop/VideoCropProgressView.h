#pragma once

#include "ui/video/VideoToolProgressView.h"

namespace tessary {

class VideoCropBatchSession;

// The folder crop's progress while it finds, analyses or exports: the
// session's state in the words of the shared progress view, whose stop
// button cancels the batch. Keeps no state; follows the session's change
// signals. Main thread.
class VideoCropProgressView final : public VideoToolProgressView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropProgressView)

public:
    static VideoOperationProgress progressFor(VideoCropBatchSession& session);

    explicit VideoCropProgressView(VideoCropBatchSession& session, QWidget* parent = nullptr);
};

}  // namespace tessary
