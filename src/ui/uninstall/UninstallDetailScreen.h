#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <vector>

#include "core/apps/UninstallModels.h"
#include "core/model/CleanupReview.h"

class QAbstractButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tessary {

class PrimaryButton;
class SecondaryButton;
class UninstallState;

// Everything found for the app being uninstalled, one section per kind of
// leftover, with a tick per deletable item, the Full Disk Access banner and a
// fixed footer that sums the selection and leads to the review. It asks for
// the review by reviewRequested(); the uninstaller view presents it. Main
// thread; renders the state it is given and rebuilds its rows when the
// leftovers change.
class UninstallDetailScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallDetailScreen)

public:
    explicit UninstallDetailScreen(UninstallState& state, QWidget* parent = nullptr);

    // What the tests and the screens tool look at.
    QString summaryText() const;
    // How a desktop app goes; empty for a bundle.
    QString removalNoteText() const;
    bool bannerShown() const;
    std::vector<ResidueKind> sectionKinds() const;
    // The tick of an item; null for an item that cannot be selected.
    QCheckBox* checkBox(const Uuid& id) const;
    // The "Open" button of a vendor's uninstaller row; none for other rows.
    QAbstractButton* openButton(const Uuid& id) const;
    QString footerCountText() const;
    QString footerSizeText() const;
    bool footerAdminShown() const;
    PrimaryButton* reviewButton() const { return review_; }
    SecondaryButton* backButton() const { return back_; }

signals:
    void reviewRequested(const CleanupReview& review);

protected:
    bool event(QEvent* event) override;

private:
    QHBoxLayout* header();
    QWidget* fdaBanner();
    QWidget* footer();
    void rebuildSections();
    QWidget* residueRow(const ResidueItem& item);
    void refreshSelection();

    UninstallState& state_;
    SecondaryButton* back_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* removalNote_ = nullptr;
    QLabel* method_ = nullptr;
    QWidget* banner_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    std::vector<ResidueKind> kinds_;
    std::map<Uuid, QCheckBox*> checks_;
    std::map<Uuid, QAbstractButton*> opens_;
    QLabel* count_ = nullptr;
    QLabel* admin_ = nullptr;
    QLabel* size_ = nullptr;
    PrimaryButton* review_ = nullptr;
};

}  // namespace tessary
