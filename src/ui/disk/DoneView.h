#pragma once

#include <QPointer>
#include <QWidget>

#include "core/model/CleanupOutcomeState.h"

class QDialog;
class QVBoxLayout;

namespace tessary {

class CleanState;
class DeepReportState;
class NavigationState;
class CleanupDetailsView;

// The result of a finished disk cleanup: the outcome in one word and a
// badge, freed bytes, file count and duration, the first failures and the
// first cleaned items, and the way to the full details, back to the disk
// overview and, after an AI-guided cleanup, back to the AI report.
//
// Main thread; everything shown comes from the clean state's result, read
// again at each change. The details sheet is the only state of its own.
class DoneView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DoneView)

public:
    static constexpr int kShownFailures = 5;
    static constexpr int kShownItems = 8;

    DoneView(const CleanState& clean, NavigationState& navigation, DeepReportState& report, QWidget* parent = nullptr);

    CleanupOutcomeState outcome() const;

    // What tests and the screens tool look at.
    QString titleText() const;
    QStringList figureTexts() const;
    int failureRowCount() const;
    int itemRowCount() const;
    QWidget* backToReportButton() const { return backToReport_; }
    QWidget* detailsButton() const { return details_; }
    QWidget* overviewButton() const { return overview_; }
    CleanupDetailsView* openDetails() const;

private:
    void rebuild();
    void showDetails();
    void connectFailureRequests(QObject* source);

    const CleanState& clean_;
    NavigationState& navigation_;
    DeepReportState& report_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* backToReport_ = nullptr;
    QWidget* details_ = nullptr;
    QWidget* overview_ = nullptr;
    QPointer<QDialog> sheet_;
};

}  // namespace tessary
