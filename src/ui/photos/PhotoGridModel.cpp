/*
 * Keeps a sorted, optionally filtered copy of the opened category's photos, with a map from
 * identifier to row beside it. Signals of PhotoCleanupState drive it: most changes compute the
 * copy anew inside a model reset, while a changed selection is answered with row removals or a
 * repaint where possible. The selection itself stays in the state and is looked up there whenever
 * a row is asked for it.
 */
#include "ui/photos/PhotoGridModel.h"

#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/components/ItemFocus.h"
#include "ui/components/Paint.h"
#include "ui/photos/PhotoAssetText.h"

namespace tessary {
namespace {
// With the filter on, up to 8 vanished rows are removed one by one; from 9 on the model is reset.
constexpr std::size_t kRowsRemovedInPlace = 8;
// What a change of the selection alters: the circle and the spoken text.
const QList<int> kSelectionRoles = {PhotoGridModel::SelectedRole, Qt::DisplayRole, Qt::AccessibleTextRole};
}  // namespace

PhotoGridModel::PhotoGridModel(PhotoCleanupState& photo, QObject* parent) : QAbstractListModel(parent), photo_(photo) {
    connect(&photo_, &PhotoCleanupState::categoriesChanged, this, &PhotoGridModel::refresh);
    connect(&photo_, &PhotoCleanupState::openedKindChanged, this, &PhotoGridModel::refresh);
    connect(&photo_, &PhotoCleanupState::selectionChanged, this, &PhotoGridModel::selectionChanged);
    refresh();
}

// Null when no category has the opened kind. The pointer reaches into the state's list, so callers
// ask again each time instead of keeping it.
const PhotoCategoryResult* PhotoGridModel::category() const {
    for (const auto& c : photo_.categories()) {
        if (c.kind == photo_.openedKind()) return &c;
    }
    return nullptr;
}

// Sorts first and filters afterwards, so dropping a photo never changes the order of the others;
// selectionChanged() relies on this. The photos are moved out of the sorted copy, not out of the
// category.
std::vector<PhotoAsset> PhotoGridModel::computeShown() const {
    std::vector<PhotoAsset> shown;
    if (const PhotoCategoryResult* c = category()) {
        const auto& selection = photo_.selection();
        for (PhotoAsset& asset : sorted(sort_, c->items)) {
            if (selectedOnly_ && !selection.contains(asset.localIdentifier)) continue;
            shown.push_back(std::move(asset));
        }
    }
    return shown;
}

// If an identifier occurs twice, try_emplace keeps its first row: at rows 2 and 5, rowOf() answers
// 2.
void PhotoGridModel::indexRows() {
    rows_.clear();
    rows_.reserve(shown_.size());
    for (std::size_t i = 0; i < shown_.size(); ++i) rows_.try_emplace(shown_[i].localIdentifier, int(i));
}

void PhotoGridModel::refresh() {
    beginResetModel();
    shown_ = computeShown();
    // Done before the reset ends, so that whoever hears modelReset finds the rows and the map in
    // agreement.
    indexRows();
    endResetModel();
}

void PhotoGridModel::selectionChanged() {
    if (selectedOnly_) {
        // Under the filter a deselected photo leaves its place and the grid
        // stays where it was; anything else lays the grid out anew.
        std::vector<PhotoAsset> next = computeShown();
        // Walks the old rows and matches them in order against the new ones. From A B C D with B
        // deselected, next is A C D: A matches, B goes into gone as row 1, C and D match, and kept
        // ends at 3, the size of next. A newly selected photo finds no partner, so kept falls
        // short and the grid is reset.
        std::vector<int> gone;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            if (kept < next.size() && next[kept].localIdentifier == shown_[i].localIdentifier) {
                ++kept;
            } else {
                gone.push_back(int(i));
            }
        }
        // Many at once (a select-all undone) are cheaper laid out anew.
        if (kept != next.size() || gone.size() > kRowsRemovedInPlace) {
            refresh();
            return;
        }
        // From the last row to the first, so that each removal leaves the row numbers still to
        // come valid.
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
            beginRemoveRows({}, *it, *it);
            shown_.erase(shown_.begin() + *it);
            endRemoveRows();
        }
        // Every removal shifts the rows behind it, so the map is rebuilt once after the last.
        indexRows();
        if (!shown_.empty()) emit dataChanged(index(0), index(int(shown_.size()) - 1), kSelectionRoles);
    } else if (!shown_.empty()) {
        emit dataChanged(index(0), index(int(shown_.size()) - 1), kSelectionRoles);
    }
}

void PhotoGridModel::setSort(PhotoGridSort sort) {
    if (sort_ == sort) return;
    sort_ = sort;
    refresh();
}

void PhotoGridModel::setSelectedOnly(bool on) {
    if (selectedOnly_ == on) return;
    selectedOnly_ = on;
    refresh();
}

int PhotoGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_.size()); }

QVariant PhotoGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PhotoAsset& a = shown_[std::size_t(index.row())];
    switch (role) {
        case IdRole:
            return QString::fromStdString(a.localIdentifier);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // Read out as the folder shows it: the file, where it lies, its
            // size and date.
            return ItemFocus::accessibleText(
                {Paint::qs(PhotoAssetText::name(a)), Paint::qs(PhotoAssetText::details(a)),
                 ItemFocus::selectionText(photo_.selection().contains(a.localIdentifier))});
        case Qt::ToolTipRole:
            return Paint::qs(PhotoAssetText::tooltip(a));
        case SelectedRole:
            return photo_.selection().contains(a.localIdentifier);
        default:
            return {};
    }
}

// Does not check the row: the caller must pass one below rowCount(), as the delegate makes sure
// before painting.
bool PhotoGridModel::isSelected(int row) const {
    return photo_.selection().contains(shown_[std::size_t(row)].localIdentifier);
}

// No row for a photo that the filter hides or that belongs to another category.
std::optional<int> PhotoGridModel::rowOf(const std::string& id) const {
    const auto it = rows_.find(id);
    if (it == rows_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> PhotoGridModel::shownIDs() const {
    std::vector<std::string> ids;
    ids.reserve(shown_.size());
    for (const auto& a : shown_) ids.push_back(a.localIdentifier);
    return ids;
}

}  // namespace tessary

#include "moc_PhotoGridModel.cpp"
