#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tessary {

class PhotoCleanupState;
enum class StageState;

// The Photos tool while a scan runs: the current stage's text over a bar that
// follows the stages of a library scan (it only shows activity during the
// large-video scan, which has no stages), the six stages with their states,
// and the button that cancels the scan.
class PhotoScanProgressView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoScanProgressView)

public:
    explicit PhotoScanProgressView(PhotoCleanupState& photo, QWidget* parent = nullptr);

    QString detailText() const;
    // The stage rows shown: key and state; none during the large-video scan.
    const std::vector<std::pair<std::string, StageState>>& shownStages() const { return shown_; }
    // The bar's share done; none while it only shows activity.
    std::optional<double> barFraction() const;
    void pressCancel();

private:
    void refresh();

    PhotoCleanupState& photo_;
    QLabel* detail_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QWidget* stages_ = nullptr;
    QVBoxLayout* card_ = nullptr;
    std::vector<std::pair<std::string, StageState>> shown_;
};

}  // namespace tessary
