#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/crop/VideoCropBatchSession.h"
#include "ui/video/VideoToolParts.h"

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tessary {

class VideoCompareSheet;
class VideoCropEditor;
class VideoCropThumbnail;
class VideoOriginalsDecisionBar;

// The folder crop tool's screen: the header, then by the session's phase
// nothing, the progress view, the review (the videos with a proposed crop
// to tick and adjust, and what was skipped or failed) or the completion
// (one row per cropped video and the decision on the originals). Opens the
// crop editor for one candidate and the compare sheet for one result; owns
// nothing of the work. Main thread.
class VideoCropBatchView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropBatchView)

public:
    // Makes the editor for a candidate; its confirm handler receives the
    // settled region.
    using EditorFactory = std::function<VideoCropEditor*(
        const VideoCropCandidate&, std::function<void(const VideoCropInsets&)> onConfirm, QWidget* parent)>;
    static EditorFactory defaultEditorFactory();

    VideoCropBatchView(VideoCropBatchSession& session, std::function<void()> onBack,
                       EditorFactory makeEditor = defaultEditorFactory(),
                       VideoToolParts::Revealer reveal = VideoToolParts::defaultRevealer(), QWidget* parent = nullptr);

    VideoToolHeader* header() const { return header_; }
    QWidget* content() const { return content_; }
    QAbstractButton* primaryButton() const { return primary_; }
    QAbstractButton* selectAllButton() const { return selectAll_; }
    QAbstractButton* backToReviewButton() const { return backToReview_; }
    QLabel* selectedLabel() const { return selectedCount_; }
    VideoOriginalsDecisionBar* decisionBar() const { return decision_; }
    VideoCropEditor* editor() const;
    VideoCompareSheet* compareSheet() const;

    // What the rows' buttons do.
    void edit(const std::filesystem::path& candidate);
    void compare(const std::filesystem::path& source);

private:
    void rebuild();
    void refreshTicks();
    void placeDecisionBar();
    VideoToolParts::ResultHandlers handlers();
    QWidget* review();
    QWidget* candidateRow(const VideoCropCandidate& candidate);
    // The candidate's picture, which the session's loader makes off the
    // main thread; it appears when it arrives.
    VideoCropThumbnail* thumbnail(const VideoCropCandidate& candidate, QSize size);
    QWidget* completion();
    QWidget* resultRow(const VideoCropBatchSession::Result& result, bool deciding);

    VideoCropBatchSession& session_;
    std::function<void()> onBack_;
    EditorFactory makeEditor_;
    VideoToolParts::Revealer reveal_;
    VideoToolHeader* header_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* primary_ = nullptr;
    QAbstractButton* selectAll_ = nullptr;
    QAbstractButton* backToReview_ = nullptr;
    QLabel* selectedCount_ = nullptr;
    VideoOriginalsDecisionBar* decision_ = nullptr;
    QBoxLayout* barRow_ = nullptr;
    VideoToolParts::Ticks selectionTicks_;
    VideoToolParts::Ticks removalTicks_;
    QPointer<VideoCropEditor> editor_;
    QPointer<VideoCompareSheet> compare_;
    bool progressShown_ = false;
};

}  // namespace tessary
