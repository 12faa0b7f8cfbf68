#pragma once

#include <QWidget>
#include <vector>

#include "core/model/DeepVerdictKind.h"
#include "core/model/ScanItem.h"

namespace tessary {

class DeepReportViewState;
struct DeepAnalysisVerdict;

// One verdict panel of the AI report: a header that collapses it (ordinal,
// title, count, caption, total) and, while open, one row per folder. A row's
// checkbox puts the folder into the plan or takes it out (confirm rows also
// open their evidence), its content opens the evidence (what comes back,
// what deleting costs, the AI's question, reveal in the file manager), and
// its ask button turns to the analysis tab with a question about it.
// Read-only rows (locked folders, every row of the "not recommended"
// panel) show a lock instead of the checkbox.
//
// Main thread; built anew by the report content whenever what it shows
// changes. Collapsing and expanding live in the screen's view state.
class VerdictSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VerdictSection)

public:
    VerdictSection(DeepReportViewState& view, DeepVerdictKind kind, std::vector<ScanItem> items,
                   QWidget* parent = nullptr);

    DeepVerdictKind kind() const { return kind_; }
    const std::vector<ScanItem>& items() const { return items_; }

    static const char* captionKey(DeepVerdictKind kind);
    static QColor verdictColor(DeepVerdictKind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* header();
    QWidget* reportRow(const ScanItem& item);
    // The parts of a row: its checkbox, its content (which opens the
    // evidence), its ask button and the evidence itself.
    QWidget* rowCheck(const ScanItem& item, bool selected, const QString& title);
    QWidget* rowContent(const ScanItem& item, const QString& title, bool expanded, const QString& cost);
    QWidget* askButton(const ScanItem& item);
    QWidget* evidence(const ScanItem& item, const DeepAnalysisVerdict& verdict);

    DeepReportViewState& view_;
    DeepVerdictKind kind_;
    std::vector<ScanItem> items_;
};

}  // namespace tessary
