#pragma once

#include <QWidget>
#include <vector>

class QScrollArea;

namespace tessary {

class DeepReportViewState;
class VerdictSection;
class ReportPreparationPanel;

// The AI report tab: a scrolling column of the state block (the preparation
// panel while no report can be shown; the snapshot note, the two big
// figures, the conclusion and the verdict sections of a finished report; or
// the plain inventory of the scanned folders), then the scope of the scan.
//
// Main thread. It builds its column anew, on the next turn of the event
// loop, after any change of what it shows (so that a row's own click may
// change the selection), and keeps the scroll position.
class DeepReportContent final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepReportContent)

public:
    explicit DeepReportContent(DeepReportViewState& view, QWidget* parent = nullptr);

    std::vector<VerdictSection*> sections() const;
    ReportPreparationPanel* preparationPanel() const;
    // The texts of the two figures of the overview band (title, value).
    QStringList overviewTexts() const;
    // Builds now whatever is scheduled.
    void flush();

private:
    void schedule();
    void rebuild();
    QWidget* overview();
    QWidget* conclusion();
    QWidget* findings();
    QWidget* inventory();
    QWidget* scope();

    DeepReportViewState& view_;
    QScrollArea* scroll_;
    bool scheduled_ = false;
};

}  // namespace tessary
