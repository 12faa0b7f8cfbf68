#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <optional>

#include "app/photos/PhotoThumbnailCache.h"

class QPainter;

namespace tessary {

class PhotoThumb;

// The round selection mark of tiles and rows. The selection belongs to the
// caller: a tap flips the shown value and reports it; setSelected only
// redraws.
class SelectCircle final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectCircle)

public:
    explicit SelectCircle(double diameter = 22, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

    // The mark drawn into `circle`, for item delegates.
    static void paint(QPainter& painter, const QRectF& circle, bool selected);

signals:
    void toggledByUser(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void describe();

    double diameter_;
    bool selected_ = false;
};

// A tile that a click or Return opens; its marks take their own clicks.
class OpenableTile : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpenableTile)

public:
    explicit OpenableTile(int height, QWidget* parent = nullptr);

signals:
    void opened();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A grid tile: the thumbnail opens the asset, the corner mark selects it.
class PhotoGridTile final : public OpenableTile {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoGridTile)

public:
    static constexpr int kSide = 152;

    PhotoGridTile(PhotoThumbnailCache& cache, PhotoThumbnailCache::Key key, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool selected() const;
    SelectCircle* circle() const { return circle_; }
    PhotoThumb* thumb() const { return thumb_; }

signals:
    void selectionToggled(bool selected);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PhotoThumb* thumb_;
    SelectCircle* circle_;
};

// The "segment" pill of a video that is part of a longer one.
class VideoSegmentBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoSegmentBadge)

public:
    explicit VideoSegmentBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// One member of a cluster: the keeper is outlined and carries the keep pill
// and no mark; the others carry the mark that puts them up for deletion.
class PhotoClusterThumb final : public OpenableTile {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoClusterThumb)

public:
    static constexpr int kSide = 168;

    PhotoClusterThumb(PhotoThumbnailCache& cache, PhotoThumbnailCache::Key key, bool isKeeper, bool isSegment,
                      std::optional<double> duration, QWidget* parent = nullptr);

    void setMarkedDelete(bool marked);
    // Its place in the cluster, e.g. "2 of 3", which it is read out with.
    void setPlace(const QString& place);
    bool isKeeper() const { return isKeeper_; }
    // Absent on the keeper.
    SelectCircle* circle() const { return circle_; }
    QWidget* keepPill() const { return keepPill_; }
    QWidget* outline() const { return outline_; }
    QWidget* durationPill() const { return durationPill_; }
    VideoSegmentBadge* segmentBadge() const { return segmentBadge_; }

signals:
    void markToggled(bool marked);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void describe();

    bool isKeeper_;
    QString place_;
    PhotoThumb* thumb_;
    SelectCircle* circle_ = nullptr;
    QWidget* outline_ = nullptr;
    QWidget* keepPill_ = nullptr;
    QWidget* durationPill_ = nullptr;
    VideoSegmentBadge* segmentBadge_ = nullptr;
};

// A row of a slimming list: thumbnail, name and details, the size now
// struck through beside the size after, and the mark.
class BeforeAfterRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BeforeAfterRow)

public:
    BeforeAfterRow(PhotoThumbnailCache& cache, PhotoThumbnailCache::Key key, const QString& name, const QString& meta,
                   const QString& before, const QString& after, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool selected() const;
    SelectCircle* circle() const { return circle_; }

signals:
    void selectionToggled(bool selected);

private:
    SelectCircle* circle_;
};

}  // namespace tessary
