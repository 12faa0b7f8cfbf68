#pragma once

#include <QListView>
#include <QSet>
#include <QStaticText>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/photos/PhotoThumbnailCache.h"
#include "core/folder/FolderModels.h"
#include "ui/folder/FolderThumbKey.h"

namespace tessary {

class FolderCleanState;
class FolderGroupModel;
class PhotoGridTiles;

// The groups of one kind (duplicates or similar photos) as cards, one row of
// a list model per group, each member drawn as a cell: its thumbnail with
// the keeper outline and badge, the selection circle of a copy, the segment
// badge of a contained clip and the badge of a byte-identical copy in a
// group matched by content, then name, size, duration and folder. A group
// wider than the list wraps its cells onto more lines. Only the rows on
// screen are painted, so thousands of groups open at once.
//
// Pointer: hovering a copy's thumbnail offers "make keeper", a click on the
// circle toggles the copy, a click on a video's thumbnail asks for its
// preview, a click on the folder line reveals the file; the context menu
// holds the same actions. Keyboard: the arrows move a ring between the
// members of all groups, Space toggles a copy, Return previews a video or
// reveals a photo, K makes the member the keeper, and the menu key opens the
// member's context menu. Main thread; every change goes through the state
// and comes back through its signals.
class FolderGroupList final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderGroupList)

public:
    using Kind = FolderScanResult::KeeperGroupKind;

    // The parts of one cell, relative to the list's viewport.
    struct CellParts {
        QRect cell;
        QRect thumb;
        QRect circle;
        QRect keeperMark;  // the keeper badge, or the make-keeper button
        QRect segment;
        QRect exactCopy;  // empty unless the member is a byte-identical copy
        QRect name;
        QRect sizeLine;
        QRect location;
    };
    static constexpr int kThumbSide = 118;

    FolderGroupList(FolderCleanState& state, PhotoThumbnailCache& thumbnails, Kind kind, QWidget* parent = nullptr);
    ~FolderGroupList() override;

    int groupCount() const;
    int memberCount(int group) const;
    // The member drawn as the keeper of a group.
    int keeperIndex(int group) const;
    std::string memberURL(int group, int member) const;
    CellParts cellParts(int group, int member) const;
    // The cell under the pointer, as (group, member).
    std::optional<std::pair<int, int>> hovered() const { return hovered_; }
    // The member with the keyboard, as (group, member).
    std::optional<std::pair<int, int>> focusedMember() const;
    void setFocusedMember(int group, int member);
    // What a screen reader says for a member: name, whether it is an
    // identical copy, size, and whether it is chosen for removal or kept.
    QString memberAccessibleText(int group, int member) const;
    // The folder line's tooltip: the path of the folder the member lies in,
    // the home folder written "~".
    QString locationToolTip(int group, int member) const;
    // The folder line's spoken label: the reveal action and the folder.
    QString locationAccessibleLabel(int group, int member) const;
    // The picture's spoken hint: a video's says what its preview is for; a
    // photo's is empty, its picture doing nothing when pressed.
    QString thumbnailAccessibleHint(int group, int member) const;
    // The tooltip at a point of the viewport: the folder line's, else none.
    QString toolTipAt(const QPoint& point) const;
    // Asks for the thumbnails the last paint missed (what a pause in
    // scrolling does); a file that gave no picture is not asked for again.
    void requestVisibleThumbnails();
    // How many cells' texts were laid out so far: a cell's name, size and
    // wrapped location are laid out once and drawn from then on, and again
    // only for another width, a new result or language.
    int textLayoutsMade() const { return textLayoutsMade_; }
    // The name a member's tile shows, cut to its cell's width.
    QString shownName(int group, int member) const;
    // How many cells' texts are kept: at most kKeptCellTexts, the latest.
    std::size_t keptCellTexts() const { return cellTexts_.size(); }
    static constexpr std::size_t kKeptCellTexts = 2048;

signals:
    void previewRequested(const QString& path);
    void revealRequested(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class FolderGroupDelegate;
    struct CellTexts {
        int width = 0;
        QStaticText name;
        QStaticText size;
        QStaticText location;
        int locationWidth = 0;
    };
    const CellTexts& cellTexts(int group, const FolderMediaFile& file, int width) const;
    void forgetCellTexts();
    std::optional<std::pair<int, int>> cellAt(const QPoint& point) const;
    void setHovered(std::optional<std::pair<int, int>> cell, bool overLocation);
    void syncResult();
    void moveFocus(int key);
    void revealFocused();
    void setCurrentGroup(int group);
    void openMenu(int group, int member, const QPoint& globalPos);

    FolderCleanState& state_;
    PhotoThumbnailCache& thumbnails_;
    Kind kind_;
    FolderGroupModel* model_ = nullptr;
    std::optional<std::pair<int, int>> hovered_;
    bool hoveringLocation_ = false;
    // The member of the current group that has the keyboard.
    int focusMember_ = 0;
    // Files whose picture could not be made keep their placeholder.
    FolderThumbRequests requests_;
    // The cards' rounded thumbnails, made off the main thread.
    PhotoGridTiles* tiles_;
    // The cells' texts by path, laid out at their first paint.
    mutable std::unordered_map<std::string, CellTexts> cellTexts_;
    mutable std::deque<std::string> cellTextOrder_;  // first laid out first
    mutable int textLayoutsMade_ = 0;
};

}  // namespace tessary
