#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QScrollArea;

namespace tessary {

// Everything the progress view shows; the caller localizes the texts.
struct VideoOperationProgress {
    std::vector<QString> steps;
    // Lower steps are done, higher ones pending; the number of steps marks
    // every step done.
    int activeStep = 0;
    QString title;
    QString subtitle;
    std::string symbol;
    QString metric;
    QString detail;
    // Completed share; none while the amount of work is not known yet.
    std::optional<double> fraction;
    QString currentLabel;
    QString currentName;
    QString currentHelp;
    QString footer;
    std::string footerSymbol;
    QString stopTitle;
    bool stopDisabled = false;
    std::function<void()> onStop;
};

// The progress view the long video tools show while they work through a
// folder: numbered steps, a card for the current step with its bar and the
// file in hand, a footer note and a stop button (also Escape). It keeps no
// state: the caller gives it new values whenever its progress changes.
class VideoOperationProgressView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoOperationProgressView)

public:
    enum class StepState { done, active, pending };
    static StepState stepState(int index, int activeStep);
    // The connector before step `index` is drawn in the accent colour.
    static bool connectorReached(int index, int activeStep);
    // The bar's value: the fraction within 0 to 1, a value that is not a
    // number counting as 0.
    static double barValue(double fraction);

    explicit VideoOperationProgressView(VideoOperationProgress progress, QWidget* parent = nullptr);

    void setProgress(VideoOperationProgress progress);
    const VideoOperationProgress& progress() const { return progress_; }
    QAbstractButton* stopButton() const { return stop_; }

private:
    void rebuild();
    QWidget* stepRow();
    QWidget* card();
    QWidget* footer();

    VideoOperationProgress progress_;
    QScrollArea* scroll_ = nullptr;
    QAbstractButton* stop_ = nullptr;
};

}  // namespace tessary
