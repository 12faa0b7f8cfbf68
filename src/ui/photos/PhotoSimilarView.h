#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/photos/PhotoThumbnailCache.h"
#include "ui/photos/PhotoReviewScreen.h"

namespace tessary {

class PhotoClusterThumb;
struct PhotoCluster;

// The review of the categories whose findings are clusters (exact
// duplicates, similar shots, duplicate videos): one section per cluster with
// its members, the recommended keeper marked and never selectable, the other
// members marked for deletion or not (a byte-identical copy in a cluster
// matched by content badged as such), what each cluster frees, the preview
// of a cluster on a tap, and the way on to the confirmation. The marks are
// the state's selection; the screen keeps none of its own.
class PhotoSimilarView final : public PhotoReviewScreen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoSimilarView)

public:
    static constexpr int kColumns = 4;
    // Under each picture: the file's name, its folder, its size and date.
    static constexpr int kCaptionHeight = 56;

    PhotoSimilarView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent = nullptr);

    struct Member {
        std::string id;
        bool keeper = false;
        PhotoClusterThumb* thumb = nullptr;
    };
    // Per cluster in listed order, its members in their order; empty for a
    // cluster not yet scrolled near.
    const std::vector<std::vector<Member>>& members() const { return members_; }
    int reviewNotes() const { return reviewNotes_; }
    // The "frees" figure over each built cluster (empty for one not built).
    QStringList reclaimTexts() const;

    // What a click on a member and on its circle do.
    void open(int cluster, int member);
    void toggle(const std::string& id);
    // Gives the keyboard to a member, building its cluster first if needed.
    // False when there is no such member.
    bool focusMember(int cluster, int member);

private:
    void rebuild() override;
    void refreshSelection() override;
    QWidget* section(const PhotoCluster& cluster, int index);
    // The "identical copy" badge on a member's picture.
    static QWidget* exactCopyBadge(PhotoClusterThumb& thumb);
    void buildVisible();
    void build(int index);
    void chainTabOrder(int index);
    QString reclaimText(int index) const;
    bool moveFocus(QWidget* from, int key);
    bool eventFilter(QObject* watched, QEvent* event) override;

    PhotoThumbnailCache& thumbnails_;
    std::vector<std::vector<Member>> members_;
    std::vector<QWidget*> slots_;
    std::vector<QLabel*> reclaim_;
    QScrollArea* scroll_ = nullptr;
    std::map<std::string, std::int64_t, std::less<>> bytesByID_;
    int reviewNotes_ = 0;
};

}  // namespace tessary
