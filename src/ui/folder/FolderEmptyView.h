#pragma once

#include <QWidget>

#include "ui/folder/FolderPicker.h"

namespace tessary {

class FolderCleanState;
class FolderDamagedCard;
class SecondaryButton;

// The folder scan found nothing to clean: says so, leads to the damaged
// videos it found, and offers the landing page or another folder. Main
// thread.
class FolderEmptyView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderEmptyView)

public:
    FolderEmptyView(FolderCleanState& state, FolderChooser choose, QWidget* parent = nullptr);
    SecondaryButton* backButton() const { return back_; }
    SecondaryButton* reselectButton() const { return reselect_; }
    // The card leading to the damaged videos; none without them.
    FolderDamagedCard* damagedCard() const { return damaged_; }

private:
    SecondaryButton* back_ = nullptr;
    SecondaryButton* reselect_ = nullptr;
    FolderDamagedCard* damaged_ = nullptr;
};

}  // namespace tessary
