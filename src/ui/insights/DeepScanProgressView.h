#pragma once

#include <QWidget>

namespace tessary {

class InsightsStates;
class ReportPreparationPanel;

// The disk-cleanup page while a deep scan runs: the way back to the disk
// overview (the scan goes on), the report title and the preparation panel
// in its first stage, showing the scan's current progress line.
//
// Main thread; follows the flow's progress text while it is shown.
class DeepScanProgressView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepScanProgressView)

public:
    explicit DeepScanProgressView(InsightsStates& states, QWidget* parent = nullptr);

    ReportPreparationPanel* panel() const { return panel_; }

private:
    InsightsStates& states_;
    ReportPreparationPanel* panel_;
};

}  // namespace tessary
