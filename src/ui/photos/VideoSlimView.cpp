/*
 * Runs the screen on which videos are chosen for compression to one of three quality presets. The
 * categories, the selection and the preset live in PhotoCleanupState; clicks only change that
 * state, and its signals bring the new values back to the widgets. New categories rebuild the
 * whole body, a new preset refills the list, and a new selection just updates marks and totals.
 * The widget pointers are null while there is no category of slimmable videos, which the methods
 * test before they use them.
 */
#include "ui/photos/VideoSlimView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SegmentedControl.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/SymbolButton.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The order is the picker's: its titles are made from this array and its index points back into
// it. qualityIndex() counts to 3, so a new preset needs that bound changed as well.
constexpr VideoQuality kQualities[] = {VideoQuality::hd720, VideoQuality::sd540, VideoQuality::low360};
// Thumbnails are drawn at twice their size in points.
constexpr int kThumbPixels = 2 * 52;

int qualityIndex(VideoQuality quality) {
    for (int i = 0; i < 3; ++i) {
        if (kQualities[i] == quality) return i;
    }
    // A preset that is not in the list falls back to the first one.
    return 0;
}

}  // namespace

std::string VideoSlimView::rowMeta(const VideoAsset& video) {
    // Truncated to whole seconds, and minutes past the hour: a clip of
    // 3,725 s reads 62:05.
    const double d = std::isfinite(video.duration) && video.duration > 0 ? video.duration : 0;
    // The cap keeps the cast within the 64-bit range; up to there a double also still holds whole
    // seconds exactly.
    const auto seconds = static_cast<std::int64_t>(std::min(d, 9.0e15));
    const std::string ss = std::to_string(seconds % 60);
    // For 3,725 s this is 62, a colon and "5" padded to "05".
    const std::string duration = std::to_string(seconds / 60) + ":" + (ss.size() < 2 ? "0" : "") + ss;
    std::string meta = L("photo.slim.meta.video") + " · " + duration + " · " + std::to_string(video.pixelWidth) + "×" +
                       std::to_string(video.pixelHeight) + " · " + PhotoAssetText::folder(video.relativePath);
    if (auto date = PhotoAssetText::date(video.creationDate); !date.empty()) meta += " · " + date;
    return meta;
}

// Counts the category's videos that are selected, not the selection's entries, so an id that
// belongs to no video here is left out.
std::int64_t VideoSlimView::selectedCount(const PhotoCategoryResult& category, const std::set<std::string>& selection) {
    std::int64_t n = 0;
    for (const auto& video : category.videos) n += selection.contains(video.localIdentifier) ? 1 : 0;
    return n;
}

std::int64_t VideoSlimView::savedBytes(const PhotoCategoryResult& category, const std::set<std::string>& selection,
                                       VideoQuality quality) {
    std::int64_t bytes = 0;
    for (const auto& video : category.videos) {
        // The saving is the asset's own estimate for the given preset, so the same selection gives
        // another total when the preset changes.
        if (selection.contains(video.localIdentifier)) bytes += video.estimatedSavedBytes(quality);
    }
    return bytes;
}

VideoSlimView::VideoSlimView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent)
    : QWidget(parent), photo_(photo), thumbnails_(thumbnails) {
    Paint::background(this, Qt::white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout has to be in place first, as rebuild() puts the body into it.
    rebuild();
    connect(&photo_, &PhotoCleanupState::categoriesChanged, this, &VideoSlimView::rebuild);
    connect(&photo_, &PhotoCleanupState::selectionChanged, this, &VideoSlimView::updateTotals);
    // The picker stays and is only moved to the state's preset, so a change made elsewhere shows
    // too. The rows are remade for their new after sizes, and the totals follow.
    connect(&photo_, &PhotoCleanupState::videoQualityChanged, this, [this] {
        if (picker_) picker_->setCurrent(qualityIndex(photo_.videoQuality()));
        fillList();
        updateTotals();
    });
}

// The pointer leads into the state's own list, so it is looked up afresh for each use and not kept
// across a change of the categories.
const PhotoCategoryResult* VideoSlimView::category() const {
    for (const auto& c : photo_.categories()) {
        if (c.kind == PhotoFindingKind::slimmableVideo) return &c;
    }
    return nullptr;
}

void VideoSlimView::pressBack() { photo_.setFlow(PhotoFlow::results); }

void VideoSlimView::pressContinue() {
    // Guards direct calls as well as clicks: without a selection, or without a category, the flow
    // stays where it is.
    if (continueEnabled()) photo_.setFlow(PhotoFlow::confirm);
}

void VideoSlimView::chooseQuality(VideoQuality quality) { photo_.setVideoQuality(quality); }

void VideoSlimView::toggleRow(const std::string& id) { photo_.toggle(id); }

QString VideoSlimView::headerSaveText() const { return headerSave_; }
// The labels do not exist on the empty screen, where these accessors give an empty text or false.
QString VideoSlimView::footerCountText() const { return countLabel_ ? countLabel_->text() : QString(); }
QString VideoSlimView::footerSaveText() const { return saveLabel_ ? saveLabel_->text() : QString(); }
bool VideoSlimView::continueEnabled() const { return continue_ && continue_->isEnabled(); }
std::vector<QString> VideoSlimView::afterTexts() const { return afterTexts_; }

void VideoSlimView::rebuild() {
    // On the first call, from the constructor, there is no old body to remove.
    if (body_) {
        layout()->removeWidget(body_);
        Paint::discard(body_);
    }
    // These pointed into the body just discarded. They are cleared here and not only set anew
    // below, since the empty branch returns before making new ones, and fillList() and
    // updateTotals() take null as nothing to show.
    stat_ = nullptr;
    list_ = nullptr;
    picker_ = nullptr;
    countLabel_ = saveLabel_ = nullptr;
    continue_ = nullptr;
    rows_.clear();
    afterTexts_.clear();
    headerSave_.clear();
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    layout()->addWidget(body_);

    const PhotoCategoryResult* c = category();
    hasCategory_ = c != nullptr;
    if (!c) {
        column->addStretch(1);
        auto* empty = Paint::label(Paint::qs(L("photo.empty.title")), Theme::Typography::system(14), Theme::muted());
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        column->addStretch(1);
        // Leaves the message centred between two stretches, with no header, list or footer.
        return;
    }
    column->addWidget(header(*c));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* middle = new QWidget;
    Paint::background(middle, Qt::white);
    auto* stack = new QVBoxLayout(middle);
    stack->setContentsMargins(36, 24, 36, 24);
    stack->setSpacing(16);
    stack->addWidget(noteBanner());
    std::vector<QString> titles;
    for (VideoQuality q : kQualities) titles.push_back(Paint::qs(L(titleKey(q))));
    picker_ = new SegmentedControl(std::move(titles));
    // Set before the signal is connected, so showing the current preset cannot be taken for a
    // choice.
    picker_->setCurrent(qualityIndex(photo_.videoQuality()));
    // The picker's index is used directly on kQualities, which holds because the titles were made
    // in that order.
    connect(picker_, &SegmentedControl::chosen, this, [this](int index) { chooseQuality(kQualities[index]); });
    stack->addWidget(picker_);
    auto* card = new Card();
    list_ = new QVBoxLayout(card);
    list_->setContentsMargins(18, 0, 18, 0);
    list_->setSpacing(0);
    stack->addWidget(card);
    // Keeps the card at its natural height at the top when the few rows do not fill the view.
    stack->addStretch(1);
    scroll->setWidget(middle);
    // The scroll area takes the spare height, so the header and footer stay put while the list
    // scrolls.
    column->addWidget(scroll, 1);
    column->addWidget(footer());
    // The rows must exist before updateTotals() marks them; it also fills the header and footer
    // texts, which are still empty up to here.
    fillList();
    updateTotals();
}

QWidget* VideoSlimView::header(const PhotoCategoryResult& category) {
    auto* header = new QWidget;
    Paint::background(header, Qt::white);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(36, 20, 36, 20);
    row->setSpacing(16);
    auto* back = new SymbolButton("chevron.left", 15, Theme::muted(), {36, 36}, Theme::divider(), 10);
    back->setAccessibleName(Paint::qs(L("photo.nav.back")));
    back->setToolTip(back->accessibleName());
    connect(back, &QAbstractButton::clicked, this, &VideoSlimView::pressBack);
    row->addWidget(back, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    const auto n = std::int64_t(category.videos.size());
    titles->addWidget(
        Paint::label(Paint::qs(L("photo.slim.title.video")), Theme::Typography::system(22, QFont::Bold), Theme::ink()));
    titles->addWidget(
        Paint::label(Paint::qs(LP("photo.grid.sub", n)), Theme::Typography::system(13), Theme::muted(), true));
    // The stretch gives the titles the free width and pushes the savings to the right edge.
    row->addLayout(titles, 1);
    row->addSpacing(12);
    // The saving starts empty; updateTotals() writes it together with the footer's.
    stat_ = new SavingsStat(QString(), Paint::qs(LP("photo.unit.videos", n)));
    row->addWidget(stat_, 0, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(new RuleLine(Theme::divider()));
    return header;
}

QWidget* VideoSlimView::noteBanner() {
    QColor stroke = Theme::green();
    stroke.setAlphaF(0.25f);
    auto* banner = new Card(8, Theme::greenBg2(), stroke);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(new SymbolView("checkmark.shield.fill", 14, Theme::green()), 0, Qt::AlignTop);
    row->addWidget(
        Paint::label(Paint::qs(L("photo.slim.note")), Theme::Typography::system(13), Theme::greenDark(), true), 1);
    return banner;
}

QWidget* VideoSlimView::footer() {
    auto* footer = new QWidget;
    Paint::background(footer, Qt::white);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new RuleLine(Theme::divider()));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(36, 16, 36, 16);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both labels are made without text and filled by updateTotals(), which also decides whether
    // the button is enabled.
    countLabel_ = Paint::label({}, Theme::Typography::system(14, QFont::DemiBold), Theme::ink());
    saveLabel_ = Paint::label({}, Theme::Typography::system(12), Theme::green());
    texts->addWidget(countLabel_);
    texts->addWidget(saveLabel_);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    continue_ = new PrimaryButton(std::string("checklist"), Paint::qs(L("review.action")), 46, false,
                                  PrimaryButton::Tint::purple);
    connect(continue_, &QAbstractButton::clicked, this, &VideoSlimView::pressContinue);
    row->addWidget(continue_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return footer;
}

// The rows again with the preset's after sizes: a row's texts are fixed when
// it is made.
void VideoSlimView::fillList() {
    const PhotoCategoryResult* c = category();
    // There is no list on the empty screen, so a change of preset does nothing there.
    if (!c || !list_) return;
    // takeAt hands over the layout item but not the widget in it, so the two are disposed of
    // separately. This takes the rules between the rows along with the rows.
    while (QLayoutItem* item = list_->takeAt(0)) {
        Paint::discard(item->widget());
        delete item;
    }
    // The pointers to the discarded rows must go before updateTotals() next runs through them.
    rows_.clear();
    afterTexts_.clear();
    const VideoQuality quality = photo_.videoQuality();
    bool first = true;
    for (const auto& video : c->videos) {
        if (!first) list_->addWidget(new RuleLine(Theme::divider()));
        first = false;
        // The size after is a prediction from the preset's rates.
        const QString after = Paint::qs(formatEstimatedBytes(video.estimatedBytes(quality)));
        // The byte size is part of the key, so a file whose size has changed is asked for under a
        // new key and not shown with its old picture.
        const PhotoThumbnailCache::Key key{video.localIdentifier, std::to_string(video.byteSize), kThumbPixels};
        auto* row = new BeforeAfterRow(thumbnails_, key, Paint::qs(PhotoAssetText::name(video)),
                                       Paint::qs(rowMeta(video)), Paint::qs(formatBytes(video.byteSize)), after);
        row->setToolTip(Paint::qs(PhotoAssetText::name(video) + "\n" + PhotoAssetText::details(video)));
        // New rows start unmarked, so each takes its mark from the state; this emits nothing.
        row->setSelected(photo_.selection().contains(video.localIdentifier));
        // Copied for the handler, which may run long after the category's list has been replaced.
        const std::string id = video.localIdentifier;
        // Whatever the circle says, the row flips exactly its own video.
        connect(row, &BeforeAfterRow::selectionToggled, this, [this, id](bool) { toggleRow(id); });
        list_->addWidget(row);
        rows_.emplace_back(id, row);
        // Kept in the order of the rows for afterTexts().
        afterTexts_.push_back(after);
    }
}

void VideoSlimView::updateTotals() {
    const PhotoCategoryResult* c = category();
    // Testing stat_ is enough for the labels and the button too, since rebuild() makes them all
    // before it calls this.
    if (!c || !stat_) return;
    const auto& selection = photo_.selection();
    // A tapped circle has already flipped itself; this brings it back in line with the state if
    // the state decided otherwise.
    for (auto& [id, row] : rows_) row->setSelected(selection.contains(id));
    // The total is worked out for the current preset, so it matches the after sizes in the rows.
    const std::string saved =
        L("photo.savings.save", formatEstimatedBytes(savedBytes(*c, selection, photo_.videoQuality())));
    headerSave_ = Paint::qs(saved);
    stat_->setTexts(headerSave_, Paint::qs(LP("photo.unit.videos", std::int64_t(c->videos.size()))));
    const std::int64_t count = selectedCount(*c, selection);
    countLabel_->setText(Paint::qs(L("photo.selectedCount.slim", count)));
    saveLabel_->setText(headerSave_);
    // With nothing selected there is nothing to confirm, and pressContinue() relies on this flag.
    continue_->setEnabled(count > 0);
}

}  // namespace tessary

#include "moc_VideoSlimView.cpp"
