/*
 * Lays out the clusters of the opened category as a scrolling list and builds each section only
 * when it is needed. rebuild() gives each cluster an empty slot of estimated height;
 * buildVisible(), run on scrolling, resizing and showing, and focusMember(), run by the arrow
 * keys, call build() to fill a slot through section(). members_, slots_ and reclaim_ share the
 * cluster's index, and an empty entry in members_ means not yet built. Clicks go to the state
 * through toggle() and open(), and refreshSelection() brings the state's selection back to the
 * built tiles, the cluster figures and the footer.
 */
#include "ui/photos/PhotoSimilarView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/photos/PhotoCleanupPlan.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "ui/components/CapsuleLabel.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/ItemFocus.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SymbolView.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/photos/PhotoReviewBars.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

PhotoSimilarView::PhotoSimilarView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent)
    : PhotoReviewScreen(photo, parent), thumbnails_(thumbnails) {
    // Called here because rebuild() is pure virtual in the base class, whose constructor can only
    // connect it to the state's signals.
    rebuild();
}

void PhotoSimilarView::rebuild() {
    // The pointers into the old content are dropped before beginContent() discards it. With
    // scroll_ null, a buildVisible() call that comes before the new list exists returns at once.
    members_.clear();
    slots_.clear();
    reclaim_.clear();
    scroll_ = nullptr;
    bytesByID_.clear();
    reviewNotes_ = 0;
    const PhotoCategoryResult* category = openedCategory();
    const auto clusters = std::int64_t(category ? category->clusters.size() : 0);
    QVBoxLayout* column =
        beginContent(category, category ? Paint::qs(L(photoCategoryMeta(category->kind).titleKey)) : QString(),
                     Paint::qs(L("photo.similar.sub", clusters)), Paint::qs(LP("photo.unit.group", clusters)));
    if (!column) return;
    // Sizes are gathered for every cluster, built or not, because finishContent() already asks for
    // the footer's total and the selection can hold members whose tiles do not exist yet.
    for (const auto& cluster : category->clusters) {
        for (const auto& member : cluster.members)
            bytesByID_[member.localIdentifier] = PhotoCleanupPlan::onDiskBytes(member);
    }
    auto* list = new QWidget;
    Paint::background(list, Qt::white);
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(36, 24, 36, 24);
    sections->setSpacing(0);
    // Each cluster holds its place at its expected height and is built when
    // it comes near the visible part, so that only the thumbnails in view
    // are asked for.
    members_.resize(category->clusters.size());
    reclaim_.assign(category->clusters.size(), nullptr);
    for (const auto& cluster : category->clusters) {
        auto* slot = new QWidget;
        auto* box = new QVBoxLayout(slot);
        box->setContentsMargins(0, 0, 0, 0);
        // Rounds up to whole rows: 4 members give 7 / 4 = 1 row, 5 give 8 / 4 = 2.
        const int rows = (int(cluster.members.size()) + kColumns - 1) / kColumns;
        // Adds up what section() stacks: top margin, title, gap, an optional review note, the rows
        // with 14 between them, bottom margin and rule. Six members without a note take 197 plus
        // twice kSide. The figure is only a placeholder, as build() lifts the fixed height.
        slot->setFixedHeight(18 + 20 + 14 + (cluster.requiresReview ? 30 : 0) +
                             rows * (PhotoClusterThumb::kSide + kCaptionHeight) + std::max(0, rows - 1) * 14 + 18 + 1);
        sections->addWidget(slot);
        slots_.push_back(slot);
    }
    sections->addStretch(1);
    scroll_ = PhotoReviewBars::scrollArea(list);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The viewport's first Show or Resize starts the first build; the scroll bar's signal alone
    // would not, as its value starts at 0 and need not change.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PhotoSimilarView::buildVisible);
    column->addWidget(scroll_, 1);
    finishContent(column);
}

bool PhotoSimilarView::eventFilter(QObject* watched, QEvent* event) {
    if (scroll_ && watched == scroll_->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // After the layout has placed the slots.
        QMetaObject::invokeMethod(this, &PhotoSimilarView::buildVisible, Qt::QueuedConnection);
    }
    if (auto* tile = qobject_cast<PhotoClusterThumb*>(watched)) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            Qt::KeyboardModifiers mods = key->modifiers();
            // macOS sets the keypad flag on plain arrow keys too, so it is dropped before the test
            // for no modifiers.
            mods.setFlag(Qt::KeypadModifier, false);
            // At the ends of the list moveFocus() returns false and the key goes on to the usual
            // handling.
            if (mods == Qt::NoModifier && moveFocus(tile, key->key())) return true;
        } else if (event->type() == QEvent::FocusIn && scroll_) {
            // A section just built is placed, and the list grown to hold it,
            // only by the layout requests still queued.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            scroll_->ensureWidgetVisible(tile, 0, 18);
        }
    }
    return PhotoReviewScreen::eventFilter(watched, event);
}

bool PhotoSimilarView::moveFocus(QWidget* from, int key) {
    int cluster = -1;
    int member = -1;
    for (std::size_t c = 0; c < members_.size() && cluster < 0; ++c) {
        for (std::size_t m = 0; m < members_[c].size(); ++m) {
            if (members_[c][m].thumb == from) {
                cluster = int(c);
                member = int(m);
                break;
            }
        }
    }
    if (cluster < 0) return false;
    const PhotoCategoryResult* category = openedCategory();
    if (!category) return false;
    // Counts come from the category and not from members_, where an unbuilt neighbour would count
    // 0 although focusMember() can build it.
    auto count = [&](int c) { return int(category->clusters[std::size_t(c)].members.size()); };
    const int clusters = int(category->clusters.size());
    const int size = count(cluster);
    const int column = member % kColumns;
    switch (key) {
        // Left and Right read on through the clusters as text does.
        case Qt::Key_Right:
            if (member + 1 < size) return focusMember(cluster, member + 1);
            return cluster + 1 < clusters && focusMember(cluster + 1, 0);
        case Qt::Key_Left:
            if (member > 0) return focusMember(cluster, member - 1);
            return cluster > 0 && focusMember(cluster - 1, count(cluster - 1) - 1);
        // Up and Down keep the column, into the next cluster's first line
        // or the last line of the one before.
        case Qt::Key_Down:
            if (member + kColumns < size) return focusMember(cluster, member + kColumns);
            if (member / kColumns < (size - 1) / kColumns) return focusMember(cluster, size - 1);
            return cluster + 1 < clusters && focusMember(cluster + 1, std::min(column, count(cluster + 1) - 1));
        case Qt::Key_Up: {
            if (member >= kColumns) return focusMember(cluster, member - kColumns);
            if (cluster == 0) return false;
            const int above = count(cluster - 1);
            // With six members above, the last line starts at 5 / 4 * 4 = 4; from column 3 the
            // target 7 is cut to the last member, 5.
            const int lastLine = (above - 1) / kColumns * kColumns;
            return focusMember(cluster - 1, std::min(lastLine + column, above - 1));
        }
        default:
            return false;
    }
}

bool PhotoSimilarView::focusMember(int cluster, int member) {
    if (cluster < 0 || cluster >= int(members_.size())) return false;
    // Does nothing for a built cluster. members_ is read only afterwards, since an unbuilt cluster
    // has no tiles before; the FocusIn that follows setFocus() makes eventFilter() scroll the tile
    // into view.
    build(cluster);
    const auto& built = members_[std::size_t(cluster)];
    if (member < 0 || member >= int(built.size())) return false;
    built[std::size_t(member)].thumb->setFocus(Qt::OtherFocusReason);
    return true;
}

void PhotoSimilarView::build(int index) {
    const PhotoCategoryResult* category = openedCategory();
    if (!category || index < 0 || index >= int(slots_.size()) || !members_[std::size_t(index)].empty()) return;
    QWidget* slot = slots_[std::size_t(index)];
    // setFixedHeight() set both limits, so both are lifted to let the section's real height count.
    slot->setMinimumHeight(0);
    slot->setMaximumHeight(QWIDGETSIZE_MAX);
    QWidget* built = section(category->clusters[std::size_t(index)], index);
    slot->layout()->addWidget(built);
    // Shown now rather than once the layout gets round to it, so that the
    // keyboard can go to a member of it at once.
    if (slot->isVisible()) built->show();
    // Both steps need the tiles section() has just stored in members_: they get their place in the
    // tab order, then their marks from the current selection.
    chainTabOrder(index);
    refreshSelection();
}

void PhotoSimilarView::chainTabOrder(int index) {
    // Sections are built as they come near, so the window's own order would
    // put a later one after the bar below the list: its members go in after
    // those of the nearest built section above, each tile before its circle.
    QWidget* previous = scroll_;
    // Stops at the first built section above. If 0 and 3 are built and 2 comes now, its members go
    // in behind the last of 0 and so before those of 3; with none built above, they follow the
    // scroll area itself.
    for (int c = index - 1; c >= 0 && previous == scroll_; --c) {
        if (members_[std::size_t(c)].empty()) continue;
        PhotoClusterThumb* last = members_[std::size_t(c)].back().thumb;
        previous = last->circle() ? static_cast<QWidget*>(last->circle()) : last;
    }
    for (const Member& m : members_[std::size_t(index)]) {
        QWidget::setTabOrder(previous, m.thumb);
        previous = m.thumb;
        if (SelectCircle* circle = m.thumb->circle()) {
            QWidget::setTabOrder(previous, circle);
            previous = circle;
        }
    }
}

void PhotoSimilarView::buildVisible() {
    const PhotoCategoryResult* category = openedCategory();
    // The slots stand for the clusters as they were at the last rebuild; if the number differs,
    // the indexes no longer match.
    if (!scroll_ || !category || category->clusters.size() != slots_.size()) return;
    // Builds half a viewport ahead on both sides: at height 800 and scroll value 1000, slots
    // touching 600 to 2200 are built.
    const int margin = scroll_->viewport()->height() / 2;
    const int top = scroll_->verticalScrollBar()->value() - margin;
    const int bottom = scroll_->verticalScrollBar()->value() + scroll_->viewport()->height() + margin;
    bool built = false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        QWidget* slot = slots_[i];
        if (!members_[i].empty() || slot->geometry().bottom() < top || slot->geometry().top() > bottom) continue;
        build(int(i));
        built = true;
    }
    if (built) {
        // A section taller or shorter than its place moves the others.
        QMetaObject::invokeMethod(this, &PhotoSimilarView::buildVisible, Qt::QueuedConnection);
    }
}

// Makes the whole section of a cluster and records its parts under index: the label in reclaim_,
// the tiles in members_. The widget returned has no parent yet; build() adds it to the slot's
// layout, and the slot then owns it.
QWidget* PhotoSimilarView::section(const PhotoCluster& cluster, int index) {
    auto* widget = new QWidget;
    auto* outer = new QVBoxLayout(widget);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 18, 0, 18);
    column->setSpacing(14);
    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    title->addWidget(new SymbolView("square.on.square", 14, Theme::purple2()));
    title->addWidget(Paint::label(Paint::qs(L("photo.similar.group")), Theme::Typography::system(14, QFont::DemiBold),
                                  Theme::ink()));
    title->addStretch(1);
    title->addSpacing(8);
    auto* reclaim = Paint::label(reclaimText(index), Theme::Typography::system(12), Theme::muted());
    reclaim_[std::size_t(index)] = reclaim;
    title->addWidget(reclaim);
    column->addLayout(title);
    if (cluster.requiresReview) {
        column->addWidget(
            Paint::label(Paint::qs(L("video.duplicates.review")), Theme::Typography::system(12), Theme::muted(), true));
        ++reviewNotes_;
    }
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    // The four columns share the width equally, also when the cluster has fewer members, so that
    // two tiles do not spread across the row.
    for (int c = 0; c < kColumns; ++c) grid->setColumnStretch(c, 1);
    std::vector<Member> members;
    for (std::size_t m = 0; m < cluster.members.size(); ++m) {
        const PhotoAsset& asset = cluster.members[m];
        const bool keeper = asset.localIdentifier == cluster.recommendedKeepID;
        auto* thumb =
            new PhotoClusterThumb(thumbnails_, PhotoThumbnailCache::keyFor(asset, PhotoClusterThumb::kSide * 2), keeper,
                                  cluster.segmentMemberIDs.contains(asset.localIdentifier), asset.videoDuration);
        // The handler below keeps its own copy of the id, since the asset belongs to the
        // category's data and not to the tile.
        const std::string id = asset.localIdentifier;
        // The keeper has no circle: only the other members can be marked.
        if (!keeper) connect(thumb, &PhotoClusterThumb::markToggled, this, [this, id](bool) { toggle(id); });
        // Here index is still the cluster's; the text declared below under the same name hides it
        // for the rest of the loop body. open() looks the cluster up again on each click.
        connect(thumb, &PhotoClusterThumb::opened, this, [this, index, m] { open(index, int(m)); });
        // Copies are told apart by their files: each is named with its
        // folder, size and date under its picture.
        const QString name = Paint::qs(PhotoAssetText::name(asset));
        const QString details = Paint::qs(PhotoAssetText::details(asset));
        const QString index =
            Paint::qs(L("photo.preview.index", std::int64_t(m) + 1, std::int64_t(cluster.members.size())));
        // A byte-identical copy in a cluster matched by content is why it
        // starts chosen while the others wait for the user: it says so on
        // its picture and when it is read out.
        if (cluster.exactCopyMemberIDs.contains(asset.localIdentifier)) {
            exactCopyBadge(*thumb);
            thumb->setPlace(ItemFocus::accessibleText({name, Paint::qs(L("video.exactCopy.badge")), details, index}));
        } else {
            thumb->setPlace(ItemFocus::accessibleText({name, details, index}));
        }
        thumb->setToolTip(name + QStringLiteral("\n") + details);
        thumb->installEventFilter(this);
        auto* cell = new QWidget;
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(0);
        cellColumn->addWidget(thumb);
        cellColumn->addSpacing(6);
        cellColumn->addWidget(new ElidedLabel(name, Theme::Typography::system(12, QFont::DemiBold), Theme::ink()));
        cellColumn->addWidget(new ElidedLabel(Paint::qs(PhotoAssetText::folder(asset.relativePath)),
                                              Theme::Typography::system(11), Theme::muted()));
        cellColumn->addWidget(new ElidedLabel(Paint::qs(PhotoAssetText::details(asset, false)),
                                              Theme::Typography::system(11), Theme::muted()));
        grid->addWidget(cell, int(m) / kColumns, int(m) % kColumns);
        // Tiles are kept in the order of cluster.members, as moveFocus() uses a tile's place here
        // as its index in the cluster.
        members.push_back({id, keeper, thumb});
    }
    column->addLayout(grid);
    outer->addLayout(column);
    outer->addWidget(new RuleLine(Theme::line()));
    // Filling this entry marks the cluster as built, so that build() does not make it twice.
    members_[std::size_t(index)] = std::move(members);
    return widget;
}

QWidget* PhotoSimilarView::exactCopyBadge(PhotoClusterThumb& thumb) {
    auto* badge = new CapsuleLabel(Paint::qs(L("video.exactCopy.badge")), Theme::Typography::system(10.5, QFont::Bold),
                                   Theme::white(), Theme::blue(), 8, 3, &thumb);
    badge->setObjectName(QStringLiteral("exactCopyBadge"));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The tile's height is fixed and the badge hangs from its top-left
    // corner, under a segment badge: no later resize moves it.
    int top = 10;
    // A segment badge 20 high moves the copy badge from 10 down to 10 + 20 + 4 = 34.
    if (const QWidget* segment = thumb.segmentBadge()) top += segment->sizeHint().height() + 4;
    badge->setGeometry(QRect(QPoint(10, top), badge->sizeHint()));
    return badge;
}

// Runs after a change of selection, at the end of a rebuild and after each build. Unbuilt clusters
// have no tiles in members_ and a null label, so they are passed over here, while bytesByID_ still
// gives the footer their sizes.
void PhotoSimilarView::refreshSelection() {
    const auto& selection = photo_.selection();
    for (const auto& cluster : members_) {
        for (const Member& m : cluster) {
            if (!m.keeper) m.thumb->setMarkedDelete(selection.contains(m.id));
        }
    }
    for (std::size_t c = 0; c < reclaim_.size(); ++c) {
        if (reclaim_[c]) reclaim_[c]->setText(reclaimText(int(c)));
    }
    showFooter(Paint::qs(L("photo.selectedCount", std::int64_t(selection.size()))), photo_.selectedBytes(bytesByID_),
               false);
}

// What the group frees is what of it is marked, by the footer's own rule: a
// group left alone frees nothing, and the groups' figures add up to the
// footer's.
QString PhotoSimilarView::reclaimText(int index) const {
    const PhotoCategoryResult* category = openedCategory();
    std::map<std::string, std::int64_t, std::less<>> sizes;
    if (category && index >= 0 && index < int(category->clusters.size())) {
        for (const auto& member : category->clusters[std::size_t(index)].members)
            sizes[member.localIdentifier] = member.byteSize;
    }
    return Paint::qs(L("photo.similar.reclaim", formatBytes(photo_.selectedBytes(sizes))));
}

QStringList PhotoSimilarView::reclaimTexts() const {
    QStringList out;
    for (QLabel* label : reclaim_) out << (label ? label->text() : QString());
    return out;
}

void PhotoSimilarView::open(int cluster, int member) {
    const PhotoCategoryResult* category = openedCategory();
    if (!category || cluster < 0 || cluster >= int(category->clusters.size())) return;
    const PhotoCluster& found = category->clusters[std::size_t(cluster)];
    std::vector<std::string> ids;
    // The ids go along in listed order, keeper included, so that member is also the position in
    // this list.
    for (const auto& m : found.members) ids.push_back(m.localIdentifier);
    photo_.openPreview(std::move(ids), member, found.recommendedKeepID);
}

void PhotoSimilarView::toggle(const std::string& id) { photo_.toggle(id); }

}  // namespace tessary

#include "moc_PhotoSimilarView.cpp"
