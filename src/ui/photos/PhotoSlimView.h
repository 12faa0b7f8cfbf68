#pragma once

#include <QString>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/photos/PhotoThumbnailCache.h"
#include "core/photos/PhotoModels.h"
#include "ui/photos/PhotoReviewScreen.h"

namespace tessary {

class BeforeAfterRow;

// The review of the categories whose photos are rewritten smaller rather than
// deleted (compressible photos, Live Photos made still): one row per photo
// with its size before and after, all selected on entry, the estimated saving
// of the selection and the way on to the confirmation.
class PhotoSlimView final : public PhotoReviewScreen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoSlimView)

public:
    PhotoSlimView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent = nullptr);

    // The details under a row's file name: the action, the picture's size,
    // the folder within the library and the date taken.
    static std::string rowMeta(const PhotoAsset& item, bool live);
    // What the selected photos of the category should save; a photo that
    // would not get smaller adds nothing.
    static std::int64_t selectionSaving(const std::vector<PhotoAsset>& items, PhotoFindingKind kind,
                                        const std::set<std::string>& selection);

    struct Row {
        std::string id;
        QString name, meta, before, after, tooltip;
        BeforeAfterRow* widget = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QString title() const { return title_; }

    void toggle(const std::string& id);

private:
    void rebuild() override;
    void refreshSelection() override;

    PhotoThumbnailCache& thumbnails_;
    std::vector<Row> rows_;
    QString title_;
};

}  // namespace tessary
