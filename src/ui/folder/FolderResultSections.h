#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "app/folder/FolderSelection.h"
#include "app/photos/PhotoThumbnailCache.h"
#include "core/folder/FolderModels.h"

class QLabel;

namespace tessary {

class FolderCleanState;
class FolderCompressList;
class FolderGroupList;
class SecondaryButton;
class SwitchToggle;

// The button that selects or deselects every file of a section: "Deselect
// all" while none of them is deselected, "Select all" otherwise. Hidden
// while the section has no file. The state keeps each section's counts and
// does the bulk choice itself, so the button gathers no list of thousands of
// paths, neither when it is made nor when it is pressed. Main thread;
// follows the state.
class FolderSelectAllButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderSelectAllButton)

public:
    FolderSelectAllButton(FolderCleanState& state, FolderSelection::Section section, QWidget* parent = nullptr);
    SecondaryButton* button() const { return button_; }
    QString title() const;

private:
    void refresh();

    FolderCleanState& state_;
    FolderSelection::Section section_;
    SecondaryButton* button_ = nullptr;
};

// The duplicates or the similar photos of the result: a header with the
// group count and the select-all button, the review note while some
// duplicate group compares video content, and the groups' list.
class FolderGroupSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderGroupSection)

public:
    FolderGroupSection(FolderCleanState& state, PhotoThumbnailCache& thumbnails, FolderScanResult::KeeperGroupKind kind,
                       QWidget* parent = nullptr);
    FolderGroupList* list() const { return list_; }
    FolderSelectAllButton* selectAll() const { return selectAll_; }
    bool reviewNoteShown() const;

private:
    void refresh();

    FolderCleanState& state_;
    FolderScanResult::KeeperGroupKind kind_;
    QLabel* count_ = nullptr;
    QLabel* note_ = nullptr;
    FolderGroupList* list_ = nullptr;
    FolderSelectAllButton* selectAll_ = nullptr;
};

// The photos or the videos to compress: a header with the select-all
// button, for videos the choice of what happens to the originals, and the
// files' list with their pictures from `thumbnails`.
class FolderCompressSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderCompressSection)

public:
    FolderCompressSection(FolderCleanState& state, PhotoThumbnailCache& thumbnails, bool videos,
                          QWidget* parent = nullptr);
    FolderCompressList* list() const { return list_; }
    FolderSelectAllButton* selectAll() const { return selectAll_; }
    // The originals' switch; none in the photo section.
    SwitchToggle* deleteOriginalsSwitch() const { return switch_; }

private:
    FolderCleanState& state_;
    FolderCompressList* list_ = nullptr;
    FolderSelectAllButton* selectAll_ = nullptr;
    SwitchToggle* switch_ = nullptr;
};

}  // namespace tessary
