#pragma once

#include <QAbstractListModel>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/photos/PhotoModels.h"
#include "ui/photos/PhotoGridSort.h"

namespace tessary {

class PhotoCleanupState;

// The photos the grid shows: the opened category's items in the chosen order,
// narrowed to the selected ones when asked. It follows the state: a change
// of the categories, the opened kind or (under the filter) the selection
// reorders it; otherwise a selection change only repaints the circles.
// Main thread.
class PhotoGridModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoGridModel)

public:
    enum Role { IdRole = Qt::UserRole + 1, SelectedRole };

    explicit PhotoGridModel(PhotoCleanupState& photo, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    PhotoGridSort sort() const { return sort_; }
    void setSort(PhotoGridSort sort);
    bool selectedOnly() const { return selectedOnly_; }
    void setSelectedOnly(bool on);

    const PhotoAsset& asset(int row) const { return shown_[std::size_t(row)]; }
    bool isSelected(int row) const;
    std::optional<int> rowOf(const std::string& id) const;
    // The identifiers shown, in shown order: what the preview pages through.
    std::vector<std::string> shownIDs() const;

    // The opened category's items, whatever the filter.
    const PhotoCategoryResult* category() const;

private:
    std::vector<PhotoAsset> computeShown() const;
    void indexRows();
    void refresh();
    void selectionChanged();

    PhotoCleanupState& photo_;
    PhotoGridSort sort_ = PhotoGridSort::newest;
    bool selectedOnly_ = false;
    std::vector<PhotoAsset> shown_;
    std::unordered_map<std::string, int> rows_;
};

}  // namespace tessary
