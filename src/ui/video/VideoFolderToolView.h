#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "app/crop/VideoCropBatchSession.h"
#include "app/repair/VideoRepairSession.h"
#include "ui/video/VideoToolParts.h"

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tessary {

class VideoCompareSheet;
class VideoOriginalsDecisionBar;

// What the folder tools' screens share around their own review and
// completion: the header over the content, which follows the session's
// phase (its progress view while the tool works, else the review, the
// completion or nothing), the ticks of the selection and of the originals to
// remove, the completion's bar with its decision on the originals, and the
// compare sheet of a result. The tool's screen makes the progress view, the
// review and the completion, then calls rebuild() once it is complete.
//
// `Session` is the tool's session: its phases, its folder, the sets the
// ticks show, the results with their copies and the decision on the
// originals, and the signals that announce their changes. Main thread.
template <class Session>
class VideoFolderToolView : public QWidget {
public:
    VideoToolHeader* header() const { return header_; }
    QWidget* content() const { return content_; }
    // The review's or the completion's main button, when shown.
    QAbstractButton* primaryButton() const { return primary_; }
    QAbstractButton* backToReviewButton() const { return backToReview_; }
    VideoOriginalsDecisionBar* decisionBar() const { return decision_; }
    VideoCompareSheet* compareSheet() const;
    // Opens the compare sheet for the result of `source`, as its row does.
    void compare(const std::filesystem::path& source);

protected:
    struct Texts {
        QString title;
        QString intro;
        QString choose;
        // The copy's side of the compare sheet.
        QString after;
        // The prompt of the page before any folder was chosen, over its
        // choose-folder button.
        QString idle;
        std::string idleSymbol;
    };
    VideoFolderToolView(Session& session, const Texts& texts, std::function<void()> onBack,
                        VideoToolParts::Revealer reveal, QWidget* parent);
    ~VideoFolderToolView() override = default;
    VideoFolderToolView(const VideoFolderToolView&) = delete;
    VideoFolderToolView& operator=(const VideoFolderToolView&) = delete;

    // The tool's own content for the phase it rests in.
    virtual QWidget* progress() = 0;
    virtual QWidget* review() = 0;
    virtual QWidget* completion() = 0;
    // Before the content follows a new phase.
    virtual void phaseEntered() {}
    // Drops the tool's own parts of the content about to go.
    virtual void forgetContent() {}
    // Brings the review's buttons and counts in line with the selection.
    virtual void refreshReview() {}

    // Shows the content for the session as it is; the progress view follows
    // the session by itself while the work lasts.
    void rebuild();
    void refreshTicks();
    // The completion's page: `column` over its bar, which holds the decision
    // on the originals while `deciding`, else back to the review and done.
    QWidget* completionPage(QWidget* column, bool deciding);
    // A saved result's actions at the end of its row: compare while its
    // original is there, reveal, and the removal circle while `removable`.
    void addResultActions(QBoxLayout* row, const typename Session::Result& result, bool removable);
    // The completion's line on the originals beside their copies: while
    // undecided the tool's hint `decidingKey` on choosing which go to the
    // Trash, then what became of them; none when no copy lies beside its
    // original.
    QLabel* originalsLine(const char* decidingKey) const;
    void back();

    Session& session_;
    QAbstractButton* primary_ = nullptr;
    VideoToolParts::Ticks selectionTicks_;
    VideoToolParts::Ticks removalTicks_;

private:
    void placeDecisionBar();
    QWidget* idlePage();

    std::function<void()> onBack_;
    VideoToolParts::Revealer reveal_;
    QString after_;
    QString idle_;
    std::string idleSymbol_;
    QString choose_;
    VideoToolHeader* header_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* backToReview_ = nullptr;
    VideoOriginalsDecisionBar* decision_ = nullptr;
    QBoxLayout* barRow_ = nullptr;
    QPointer<VideoCompareSheet> compare_;
    bool progressShown_ = false;
};

extern template class VideoFolderToolView<VideoCropBatchSession>;
extern template class VideoFolderToolView<VideoRepairSession>;

}  // namespace tessary
