#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/model/DeepFollowUpAction.h"
#include "core/model/ScanItem.h"

namespace tessary {

class DeepReportViewState;
class ReportButton;

// One action an answer proposes: a cleanup proposal (its folders with
// checkboxes, the estimate of what the checked ones free, and "add to
// plan", which starts the fly-in into the plan tray), a deeper look (asks a
// new question about the folders) or a reveal in the file manager. A card
// whose folders the report no longer knows is expired and does nothing.
// Which folders are unchecked is kept in the follow-up state under the
// card's key, for the life of the program.
//
// Main thread; built anew by the conversation view when what it shows
// changes. Whether an analyze or reveal card's folder list is open is kept
// by the conversation view and handed in.
class DeepFollowUpActionCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepFollowUpActionCard)

public:
    DeepFollowUpActionCard(DeepReportViewState& view, DeepFollowUpAction action, const Uuid& turnID,
                           std::vector<ScanItem> snapshot, std::vector<ScanItem> roots, bool historical, bool expanded,
                           std::function<void(bool)> setExpanded, QWidget* parent = nullptr);

    const std::string& key() const { return key_; }
    ReportButton* actionButton() const { return button_; }
    QString estimateText() const;

private:
    // A cleanup proposal's checkbox for one folder.
    QWidget* targetCheck(const ScanItem& target, bool included, bool enabled);
    void perform();

    DeepReportViewState& view_;
    DeepFollowUpAction action_;
    Uuid turnID_;
    std::string key_;
    std::vector<ScanItem> snapshot_;
    ReportButton* button_ = nullptr;
};

}  // namespace tessary
