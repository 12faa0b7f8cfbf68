#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "core/rules/FDATargets.h"

class QHBoxLayout;

namespace tessary {

class DiskScanState;
class FullDiskAccessState;

// The amber panel naming the locations the last scan could not read for
// want of Full Disk Access, with the way to the settings and a dismiss
// control; once access was granted, the offer to rescan just those
// locations. It chooses what to show from the Full Disk Access state and
// calls its operations (the rescan is the disk scan's).
//
// Main thread. While a panel shows it re-checks access each time the
// application becomes active again; hidden, it checks nothing.
class FDAScanBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FDAScanBanner)

public:
    enum class Mode { none, blocked, granted };

    FDAScanBanner(FullDiskAccessState& fda, DiskScanState& scan, QWidget* parent = nullptr);

    // Granted wins; blocked needs targets and no dismissal.
    static Mode modeFor(bool justGranted, bool hasBlocked, bool dismissed);
    // The blocked message: the targets' names in list order, joined by the
    // list separator.
    static std::string blockedMessage(const std::vector<FDATarget>& blocked);

    Mode mode() const { return mode_; }
    QString messageText() const;
    QWidget* actionButton() const { return action_; }
    QWidget* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void applicationStateChanged(Qt::ApplicationState state);

    FullDiskAccessState& fda_;
    DiskScanState& scan_;
    Mode mode_ = Mode::none;
    QHBoxLayout* row_ = nullptr;
    QString message_;
    QWidget* action_ = nullptr;
    QWidget* dismiss_ = nullptr;
};

}  // namespace tessary
