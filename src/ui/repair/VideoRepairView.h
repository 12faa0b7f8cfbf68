#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/repair/VideoRepairSession.h"
#include "core/repair/VideoRepairModels.h"
#include "ui/video/VideoToolParts.h"

class QAbstractButton;
class QBoxLayout;
class QVBoxLayout;

namespace tessary {

class VideoCompareSheet;
class VideoOriginalsDecisionBar;
class VideoRepairSession;

// The video repair tool's screen: the header, then by the session's phase
// nothing, the progress view, the review of the checked folder (the damaged
// videos to tick, warnings, the videos that need nothing, details) or the
// completion (one row per repaired video and the decision on the originals).
// Renders the session and calls its operations; its own state is whether
// the other results are shown and the open compare sheet. Main thread.
class VideoRepairView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoRepairView)

public:
    VideoRepairView(VideoRepairSession& session, std::function<void()> onBack,
                    VideoToolParts::Revealer reveal = VideoToolParts::defaultRevealer(), QWidget* parent = nullptr);

    VideoToolHeader* header() const { return header_; }
    QWidget* content() const { return content_; }
    // The review's or the completion's main button, when shown.
    QAbstractButton* primaryButton() const { return primary_; }
    QAbstractButton* backToReviewButton() const { return backToReview_; }
    VideoOriginalsDecisionBar* decisionBar() const { return decision_; }
    bool showOtherResults() const { return showOtherResults_; }
    VideoCompareSheet* compareSheet() const;
    // Opens the compare sheet for the result of `source`, as its row does.
    void compare(const std::filesystem::path& source);

private:
    void rebuild();
    void refreshTicks();
    void placeDecisionBar();
    VideoToolParts::ResultHandlers handlers();
    QWidget* review();
    QWidget* emptyReview(const std::vector<const VideoRepairInspection*>& others,
                         const std::vector<const VideoRepairInspection*>& unresolved);
    QWidget* unresolvedSection(const std::vector<const VideoRepairInspection*>& unresolved, bool titled);
    QWidget* warnings();
    QWidget* inspectionList(const std::vector<const VideoRepairInspection*>& items);
    QWidget* inspectionRow(const VideoRepairInspection& inspection);
    QWidget* completion();
    QWidget* resultRow(const VideoRepairSession::Result& result, bool deciding);
    QWidget* details();

    VideoRepairSession& session_;
    std::function<void()> onBack_;
    VideoToolParts::Revealer reveal_;
    VideoToolHeader* header_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* primary_ = nullptr;
    QAbstractButton* backToReview_ = nullptr;
    VideoOriginalsDecisionBar* decision_ = nullptr;
    QBoxLayout* barRow_ = nullptr;
    VideoToolParts::Ticks selectionTicks_;
    VideoToolParts::Ticks removalTicks_;
    QPointer<VideoCompareSheet> compare_;
    bool showOtherResults_ = false;
    bool progressShown_ = false;
};

}  // namespace tessary
