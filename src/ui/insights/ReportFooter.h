#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace tessary {

class DeepReportViewState;
class ReportButton;

// The AI report's footer bar: the plan tray (how many folders the plan holds
// and their size; the landing point of the plan fly-in, highlighted when a
// folder arrives) and the one action that moves the report on (review the
// plan, retry a failed analysis, or start one), with a note when a follow-up
// action was refused.
//
// Main thread; stateless, it follows the states and the screen's highlight.
class ReportFooter final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportFooter)

public:
    explicit ReportFooter(DeepReportViewState& view, QWidget* parent = nullptr);

    // The tray's figures line ("2 selected" and the size), empty without a tray.
    QString trayText() const;
    ReportButton* actionButton() const { return action_; }
    QString pendingText() const;
    bool actionNoteShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void addNextStep(QHBoxLayout* r);

    DeepReportViewState& view_;
    QWidget* body_ = nullptr;
    ReportButton* action_ = nullptr;
};

}  // namespace tessary
