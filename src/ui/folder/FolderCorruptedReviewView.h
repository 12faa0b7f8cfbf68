#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "app/folder/FolderCleanState.h"

class QLabel;

namespace tessary {

class PrimaryButton;
class SecondaryButton;
class SelectCircle;

// One damaged video of the review: its choice, name, how badly it is
// damaged, and its size with what re-encoding would save.
class FolderCorruptedRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderCorruptedRow)

public:
    FolderCorruptedRow(FolderCleanState& state, const CorruptedVideoInfo& info, QWidget* parent = nullptr);
    QString detailText() const;
    // The choice; none for a video that cannot be re-encoded.
    SelectCircle* circle() const { return circle_; }
    // The size the re-encoded copy should have; empty when there is none.
    QString estimateText() const;
    void refresh();

private:
    FolderCleanState& state_;
    std::string url_;
    QLabel* detail_ = nullptr;
    QLabel* estimate_ = nullptr;
    SelectCircle* circle_ = nullptr;
};

// The damaged videos a cleanup set aside, after their inspection: how badly
// each is damaged, what re-encoding would save, a choice per video and a
// start button that asks before re-encoding. Back returns to the report.
// Main thread; follows the state's damaged-video signals.
class FolderCorruptedReviewView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderCorruptedReviewView)

public:
    // The share of damaged samples with one decimal ("12.3%" for 0.1234).
    static QString ratioText(double badRatio);
    // The longest damaged run: whole seconds (at least 1), minutes from 60 s.
    static QString runText(double seconds);

    explicit FolderCorruptedReviewView(FolderCleanState& state, QWidget* parent = nullptr);

    QString footerText() const;
    PrimaryButton* startButton() const { return start_; }
    SecondaryButton* backButton() const { return back_; }
    QList<FolderCorruptedRow*> rows() const;
    // The confirmation while it is open.
    QMessageBox* confirmation() const { return confirm_; }

private:
    void refresh();
    void askToStart();

    FolderCleanState& state_;
    QLabel* footer_ = nullptr;
    PrimaryButton* start_ = nullptr;
    SecondaryButton* back_ = nullptr;
    QWidget* list_ = nullptr;
    QPointer<QMessageBox> confirm_;
};

}  // namespace tessary
