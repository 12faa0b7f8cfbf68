#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/photos/PhotoModels.h"

class QScrollArea;

namespace tessary {

class PhotoCleanupState;

// What a finished library scan found: the total that could be freed, one row
// per category in a photos and a videos group, each opening its review, and
// a bar whose button selects every category's default choice and goes on to
// the confirmation. Kept nothing of its own: it is drawn again from the
// Photos state whenever the findings or the video preset change.
class PhotoResultsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoResultsView)

public:
    struct Row {
        PhotoFindingKind kind;
        QString sizeText;
        QString countText;
    };

    // "3 groups", "2 videos", "12 photos": the clusters of the grouping
    // kinds, the videos of the large videos, the items of the others.
    static std::string countText(const PhotoCategoryResult& category);

    explicit PhotoResultsView(PhotoCleanupState& photo, QWidget* parent = nullptr);

    const QString& totalText() const { return total_; }
    // The rows of the photos and the videos group; a group without rows is
    // not shown.
    const std::vector<Row>& photoRows() const { return photoRows_; }
    const std::vector<Row>& videoRows() const { return videoRows_; }
    // The bar's figure; none while the bar is not shown.
    const std::optional<QString>& barText() const { return barText_; }

    void pressBack();
    void pressRow(PhotoFindingKind kind);
    void pressCleanAll();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fitHeight();
    QWidget* page();
    QWidget* group(const std::string& titleKey, const std::vector<const PhotoCategoryResult*>& categories,
                   std::vector<Row>& rows);
    QWidget* bar();

    PhotoCleanupState& photo_;
    QScrollArea* scroll_ = nullptr;
    QWidget* inner_ = nullptr;
    QWidget* bar_ = nullptr;
    QString total_;
    std::vector<Row> photoRows_;
    std::vector<Row> videoRows_;
    std::optional<QString> barText_;
};

}  // namespace tessary
