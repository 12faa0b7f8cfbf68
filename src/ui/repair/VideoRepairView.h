#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app/repair/VideoRepairSession.h"
#include "core/repair/VideoRepairModels.h"
#include "ui/video/VideoFolderToolView.h"
#include "ui/video/VideoToolParts.h"

namespace tessary {

// The video repair tool's screen: the header, then by the session's phase
// nothing, the progress view, the review of the checked folder (the damaged
// videos to tick, warnings, the videos that need nothing, details) or the
// completion (one row per repaired video and the decision on the originals).
// Renders the session and calls its operations; its own state is whether
// the other results are shown and the open compare sheet. Main thread.
class VideoRepairView final : public VideoFolderToolView<VideoRepairSession> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoRepairView)

public:
    VideoRepairView(VideoRepairSession& session, std::function<void()> onBack,
                    VideoToolParts::Revealer reveal = VideoToolParts::defaultRevealer(), QWidget* parent = nullptr);

    bool showOtherResults() const { return showOtherResults_; }

private:
    QWidget* progress() override;
    QWidget* review() override;
    QWidget* completion() override;
    void phaseEntered() override;
    void refreshReview() override;
    QWidget* emptyReview(const std::vector<const VideoRepairInspection*>& others,
                         const std::vector<const VideoRepairInspection*>& unresolved);
    QWidget* unresolvedSection(const std::vector<const VideoRepairInspection*>& unresolved, bool titled);
    QWidget* warnings();
    QWidget* inspectionList(const std::vector<const VideoRepairInspection*>& items);
    QWidget* inspectionRow(const VideoRepairInspection& inspection);
    QWidget* resultRow(const VideoRepairSession::Result& result, bool deciding);
    QWidget* details();

    bool showOtherResults_ = false;
};

}  // namespace tessary
