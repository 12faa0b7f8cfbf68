#pragma once

#include <QWidget>

#include "ui/folder/FolderPicker.h"

namespace tessary {

class ElidedLabel;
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
    // The widest the damaged-videos card grows.
    static constexpr int kDamagedCardWidth = 720;

    FolderEmptyView(FolderCleanState& state, FolderChooser choose, QWidget* parent = nullptr);
    SecondaryButton* backButton() const { return back_; }
    SecondaryButton* reselectButton() const { return reselect_; }
    // The card leading to the damaged videos; none without them.
    FolderDamagedCard* damagedCard() const { return damaged_; }
    // The scanned folder as "~/…"; none without a folder.
    ElidedLabel* folderLabel() const { return folder_; }

private:
    SecondaryButton* back_ = nullptr;
    SecondaryButton* reselect_ = nullptr;
    FolderDamagedCard* damaged_ = nullptr;
    ElidedLabel* folder_ = nullptr;
};

}  // namespace tessary
