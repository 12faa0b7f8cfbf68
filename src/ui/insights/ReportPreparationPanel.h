#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tessary {

// How far the AI report has come while none can be shown: the stage icon, a
// title, the detail line, the three step cards (inventory, analysis, review)
// and the working hint. A plain view of its two values; it reads no state.
class ReportPreparationPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPreparationPanel)

public:
    enum class Stage { scan, analysis, failed, empty };

    ReportPreparationPanel(Stage stage, const QString& detail, QWidget* parent = nullptr);

    Stage stage() const { return stage_; }
    // A scan's progress line changes in place.
    void setDetail(const QString& detail);

    // The panel's title key for a stage.
    static const char* titleKey(Stage stage);

private:
    Stage stage_;
    QString detail_;
    QLabel* detailLabel_ = nullptr;
};

}  // namespace tessary
