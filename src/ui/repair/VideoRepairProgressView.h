#pragma once

#include "ui/video/VideoToolProgressView.h"

namespace tessary {

class VideoRepairSession;

// The repair tool's progress while it finds, checks or repairs: the
// session's state in the words of the shared progress view, whose stop
// button lets the file in hand finish and starts no other. Keeps no state;
// follows the session's change signals. Main thread.
class VideoRepairProgressView final : public VideoToolProgressView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoRepairProgressView)

public:
    // What the progress view shows for the session as it is now.
    static VideoOperationProgress progressFor(VideoRepairSession& session);

    explicit VideoRepairProgressView(VideoRepairSession& session, QWidget* parent = nullptr);
};

}  // namespace tessary
