#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/disk/DiskScreen.h"
#include "ui/disk/DiskStates.h"

class QMessageBox;
class QVBoxLayout;

namespace tessary {

// The disk-cleanup section: it draws nothing of its own and shows the one
// screen that the overview flag, the flow and the clean mode select
// (diskScreenFor). The screen is built anew whenever the selection changes,
// discarding the view-local state of the one it replaces; within one
// selection the screen follows the states itself (a progress line, a
// cleanup's counts). The AI screens come from the factory it is given.
//
// Main thread; created by the window's router for the section.
class SmartScanView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SmartScanView)

public:
    // Builds the AI report's screens (deepScanProgress, deepAnalysis).
    using DeepScreens = std::function<QWidget*(DiskScreen)>;

    SmartScanView(DiskStates states, DeepScreens deepScreens, QWidget* parent = nullptr);

    DiskScreen screen() const { return screen_; }
    QWidget* current() const { return current_; }

signals:
    // The disk-cleanup home asks for the history sheet on one record.
    void historyRequested(const QString& recordID);

private:
    void follow();
    void showScreen(DiskScreen screen);
    QWidget* build(DiskScreen screen);
    // Says why the last scan stopped by an error, while the state keeps it.
    void showFailure();

    DiskStates states_;
    DeepScreens deepScreens_;
    DiskScreen screen_ = DiskScreen::home;
    QVBoxLayout* column_ = nullptr;
    QWidget* current_ = nullptr;
    QPointer<QMessageBox> alert_;
};

}  // namespace tessary
