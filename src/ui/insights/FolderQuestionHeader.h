#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "ui/insights/Popover.h"

class QVBoxLayout;

namespace tessary {

class DeepReportViewState;
struct ScanItem;

// The card at the top of the analysis tab that names the folders the next
// question is about, with their total size, and offers one control: choose
// or change the folder (the directory picker), open the focused folder in
// the file manager, or pick one of several to open. With several folders a
// scope list shows them all.
//
// Main thread; rebuilt (on the next turn of the event loop) when the focus,
// the known folders, the pending flag or the tab change. Its two popovers
// follow the screen's view state.
class FolderQuestionHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderQuestionHeader)

public:
    explicit FolderQuestionHeader(DeepReportViewState& view, QWidget* parent = nullptr);
    ~FolderQuestionHeader() override;

    QString titleText() const;
    Popover* directoryPopover() const { return pickerPopover_; }
    Popover* scopePopover() const { return scopePopover_; }
    void flush();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void schedule();
    void rebuild();
    QVBoxLayout* titles(const std::vector<ScanItem>& folders);
    QWidget* pickerButton();
    QWidget* openButton(const std::vector<ScanItem>& folders);
    void syncPopovers();

    DeepReportViewState& view_;
    QWidget* body_ = nullptr;
    QPointer<QWidget> pickerAnchor_;
    QPointer<QWidget> scopeAnchor_;
    QPointer<Popover> pickerPopover_;
    QPointer<Popover> scopePopover_;
    bool scheduled_ = false;
};

}  // namespace tessary
