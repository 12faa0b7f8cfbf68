#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/photos/PhotoThumbnailCache.h"
#include "ui/photos/PhotoGridSort.h"
#include "ui/photos/PhotoReviewScreen.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListView;

namespace tessary {

class PhotoGridDelegate;
class PhotoGridModel;

// The review of the categories whose findings are single photos to delete
// (screenshots, blurry photos): every photo of the opened category as a grid
// of thumbnails that can be sorted, narrowed to the selection and made
// denser, with selection circles, a select-all control, the preview on a tap
// and the way on to the confirmation. The grid is one list view over a model
// with a painting delegate, so a category of thousands of photos builds no
// widget per photo and draws only the visible ones.
//
// The order, the filter and the column count belong to the screen: they
// start afresh each time the router builds it and survive the preview.
class PhotoGridSelectView final : public PhotoReviewScreen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoGridSelectView)

public:
    static constexpr int kDefaultColumns = 6;

    PhotoGridSelectView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent = nullptr);

    PhotoGridModel& model() { return *model_; }
    QListView* grid() const { return grid_; }
    bool bannerShown() const { return bannerShown_; }
    bool emptyMessageShown() const;
    bool allSelected() const;
    int columns() const { return columns_; }

    void setSort(PhotoGridSort sort);
    void setSelectedOnly(bool on);
    // 4, 6 or 8; anything else is ignored.
    void setColumns(int columns);
    void pressSelectAll();
    // What a click on a shown photo and on its circle do.
    void open(int row);
    void toggle(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild() override;
    void refreshSelection() override;
    void layoutGrid();
    std::map<std::string, std::int64_t, std::less<>> bytesByID() const;

    PhotoThumbnailCache& thumbnails_;
    PhotoGridModel* model_ = nullptr;
    PhotoGridDelegate* delegate_ = nullptr;
    QListView* grid_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* selectAll_ = nullptr;
    QCheckBox* selectedOnly_ = nullptr;
    QComboBox* sortMenu_ = nullptr;
    QComboBox* density_ = nullptr;
    bool bannerShown_ = false;
    int columns_ = kDefaultColumns;
};

}  // namespace tessary
