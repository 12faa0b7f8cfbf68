#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/crop/VideoCropBatchSession.h"
#include "ui/video/VideoFolderToolView.h"
#include "ui/video/VideoToolParts.h"

class QAbstractButton;
class QLabel;

namespace tessary {

class VideoCropEditor;
class VideoCropThumbnail;

// The folder crop tool's screen: the header, then by the session's phase
// nothing, the progress view, the review (the videos with a proposed crop
// to tick and adjust, and what was skipped or failed) or the completion
// (one row per cropped video and the decision on the originals). Opens the
// crop editor for one candidate and the compare sheet for one result; owns
// nothing of the work. Main thread.
class VideoCropBatchView final : public VideoFolderToolView<VideoCropBatchSession> {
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

    QAbstractButton* selectAllButton() const { return selectAll_; }
    QLabel* selectedLabel() const { return selectedCount_; }
    VideoCropEditor* editor() const;

    // What the rows' buttons do.
    void edit(const std::filesystem::path& candidate);

private:
    QWidget* progress() override;
    QWidget* review() override;
    QWidget* completion() override;
    void forgetContent() override;
    void refreshReview() override;
    QWidget* candidateRow(const VideoCropCandidate& candidate);
    // The candidate's picture, which the session's loader makes off the
    // main thread; it appears when it arrives.
    VideoCropThumbnail* thumbnail(const VideoCropCandidate& candidate, QSize size);
    QWidget* resultRow(const VideoCropBatchSession::Result& result, bool deciding);

    EditorFactory makeEditor_;
    QAbstractButton* selectAll_ = nullptr;
    QLabel* selectedCount_ = nullptr;
    QPointer<VideoCropEditor> editor_;
};

}  // namespace tessary
