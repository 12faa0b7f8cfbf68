#pragma once

#include <QWidget>

#include "app/folder/FolderCleanState.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tessary {

class ElidedLabel;

// One video in flight during a cleanup: its phase, name and percentage over
// a thin bar.
class FolderVideoProgressRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderVideoProgressRow)

public:
    explicit FolderVideoProgressRow(const FolderVideoWorkProgress& item, QWidget* parent = nullptr);
    // The same video further on.
    void setProgress(const FolderVideoWorkProgress& item);
    QString phaseText() const;
    QString percentText() const;
    int barValue() const;

private:
    QLabel* phase_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

// The folder tool while work runs (a cleanup, the inspection of damaged
// videos or their re-encoding): the work's title, the overall bar, the count,
// the time left, the file finished last and, during a cleanup, one row per
// video in flight. It offers no control: such work cannot be left from here.
// Main thread; follows the state's progress signals.
class FolderProgressView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderProgressView)

public:
    // Bars are drawn in this many steps.
    static constexpr int kBarSteps = 1000;
    // A fraction as bar steps: clamped to 0...1, nothing for not-a-number.
    static int barValue(double fraction);
    // Whole percent, cut toward zero ("42%" for 0.425).
    static QString percentText(double fraction);

    FolderProgressView(FolderCleanState& state, QString title, QWidget* parent = nullptr);

    int overallBarValue() const;
    QString countText() const;
    QString remainingText() const;
    QString lastItemText() const;
    bool lastItemShown() const;
    const std::vector<FolderVideoProgressRow*>& videoRows() const { return rows_; }

private:
    void refreshWork();
    void refreshVideos();

    FolderCleanState& state_;
    QProgressBar* overall_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* remaining_ = nullptr;
    ElidedLabel* last_ = nullptr;
    QWidget* videos_ = nullptr;
    std::vector<FolderVideoProgressRow*> rows_;
    std::vector<std::string> rowIds_;  // the videos the rows show, in order
};

}  // namespace tessary
