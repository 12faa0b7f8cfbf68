#pragma once

#include <QStringList>
#include <QWidget>

#include "core/folder/FolderCleanOutcome.h"

class QAbstractButton;
class QLabel;

namespace tessary {

class FolderCleanState;
class LinkButton;
class PrimaryButton;
class SecondaryButton;

// The report of a folder cleanup or of a re-encoding of damaged videos: the
// verdict, what was freed, the originals deleted for good, the failures with
// the first reasons, the videos re-encoded with dropped frames, and, while
// the run set damaged videos aside, the way to their review. Open the Trash
// and finish below. Main thread; holds the outcome it was given.
class FolderDoneView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderDoneView)

public:
    // How many dropped-frame records are listed one by one.
    static constexpr int kDroppedRecordLimit = 6;

    FolderDoneView(FolderCleanState& state, FolderCleanOutcome outcome, QWidget* parent = nullptr);

    // What the tests and the screens tool look at.
    QString titleText() const;
    QString summaryText() const;
    // The line under the title: what was cleaned up, what of it went to the
    // Trash and what left the disk; "freed" only for the latter.
    static std::string summaryFor(const FolderCleanOutcome& outcome);
    QString failureBannerText() const;  // empty without failures
    QStringList failureLines() const { return failureLines_; }
    // The failures without a reason line, shown when the link is clicked.
    QStringList failureRestLines() const { return failureRest_; }
    QAbstractButton* failureMoreButton() const;  // null when every failure has its line
    QString droppedHeadingText() const;          // empty without dropped-frame records
    QStringList droppedLines() const { return droppedLines_; }
    QString droppedRestText() const { return droppedRest_; }
    QAbstractButton* damagedReviewButton() const;
    SecondaryButton* trashButton() const { return trash_; }
    PrimaryButton* finishButton() const { return finish_; }

signals:
    void trashRequested();

private:
    QWidget* content(FolderCleanState& state, const FolderCleanOutcome& outcome);

    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* banner_ = nullptr;
    QStringList failureLines_;
    QStringList failureRest_;
    LinkButton* failureMore_ = nullptr;
    QLabel* droppedHeading_ = nullptr;
    QStringList droppedLines_;
    QString droppedRest_;
    SecondaryButton* damaged_ = nullptr;
    SecondaryButton* trash_ = nullptr;
    PrimaryButton* finish_ = nullptr;
};

}  // namespace tessary
