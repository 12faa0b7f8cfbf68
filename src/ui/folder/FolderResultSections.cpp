/*
 * Builds the result's sections, each a header with a select-all button above a list of groups or
 * files. Nothing here keeps a copy of the result: counts, selection and the originals' policy are
 * read from the state when needed. A click changes the state, and the state's signals then bring
 * the buttons, the switch, the group count and the card's height up to date.
 */
#include "ui/folder/FolderResultSections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/folder/FolderCompressList.h"
#include "ui/folder/FolderGroupList.h"
#include "ui/settings/SwitchToggle.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using Kind = FolderScanResult::KeeperGroupKind;

// Returns a layout without a parent. The caller appends its own widgets and then adds it to the
// section's column, which takes ownership.
QHBoxLayout* sectionHeader(const std::string& icon, const QColor& iconColor, const std::string& titleKey) {
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(icon, 14, iconColor), 0, Qt::AlignVCenter);
    header->addWidget(Paint::label(Paint::qs(L(titleKey)), Theme::Typography::system(15, QFont::Bold), Theme::ink()));
    return header;
}

}  // namespace

FolderSelectAllButton::FolderSelectAllButton(FolderCleanState& state, FolderSelection::Section section, QWidget* parent)
    : QWidget(parent), state_(state), section_(section) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new SecondaryButton(std::nullopt, {}, 32);
    layout->addWidget(button_);
    // The choice is read from the state at the moment of the click, not from the button's title.
    // With four of five files selected the click selects all five, and the next one deselects
    // them.
    connect(button_, &QAbstractButton::clicked, this,
            [this] { state_.setSelected(!state_.allSelected(section_), section_); });
    refresh();
    // A new result can change both whether files are offered and the title; a changed selection
    // matters for the title. One refresh serves both.
    connect(&state_, &FolderCleanState::resultChanged, this, &FolderSelectAllButton::refresh);
    connect(&state_, &FolderCleanState::selectionChanged, this, &FolderSelectAllButton::refresh);
}

QString FolderSelectAllButton::title() const { return button_->text(); }

void FolderSelectAllButton::refresh() {
    setVisible(state_.offeredCount(section_) > 0);
    button_->setTitle(Paint::qs(L(state_.allSelected(section_) ? "video.crop.deselectAll" : "video.crop.selectAll")));
}

FolderGroupSection::FolderGroupSection(FolderCleanState& state, PhotoThumbnailCache& thumbnails, Kind kind,
                                       QWidget* parent)
    : QWidget(parent), state_(state), kind_(kind) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const bool duplicates = kind == Kind::duplicate;
    auto* header = sectionHeader(duplicates ? "doc.on.doc" : "square.on.square", Theme::purple2(),
                                 duplicates ? "folder.section.dup" : "folder.section.similar");
    count_ = Paint::label({}, Theme::Typography::system(12), Theme::muted());
    header->addWidget(count_);
    header->addStretch();
    selectAll_ = new FolderSelectAllButton(
        state_, duplicates ? FolderSelection::Section::duplicates : FolderSelection::Section::similar);
    header->addWidget(selectAll_);
    column->addLayout(header);
    // Made for both kinds, but `refresh` shows it only for duplicates.
    note_ = Paint::label(Paint::qs(L("folder.duplicates.videoReview")), Theme::Typography::system(12), Theme::muted(),
                         true);
    column->addWidget(note_);
    // Made in place: moved here, it would be laid out again (see the list).
    list_ = new FolderGroupList(state_, thumbnails, kind, this);
    column->addWidget(list_, 1);
    // Needs `count_` and `note_`, so it runs after both are made; it gives them their first
    // values, as the signal comes only with a later result.
    refresh();
    connect(&state_, &FolderCleanState::resultChanged, this, &FolderGroupSection::refresh);
}

// Reads the note's own hidden flag, so the answer holds even while the section itself is not on
// screen.
bool FolderGroupSection::reviewNoteShown() const { return !note_->isHidden(); }

// Without a result the count is zero and the note hidden. Similar groups never raise the note; for
// duplicates a single group that requires review is enough.
void FolderGroupSection::refresh() {
    const auto& r = state_.result();
    std::int64_t groups = 0;
    bool review = false;
    if (r) {
        groups =
            static_cast<std::int64_t>(kind_ == Kind::duplicate ? r->duplicateGroups.size() : r->similarGroups.size());
        if (kind_ == Kind::duplicate)
            review = std::ranges::any_of(r->duplicateGroups, [](const FolderDupGroup& g) { return g.requiresReview; });
    }
    count_->setText(Paint::qs(LP("folder.groups", groups)));
    note_->setVisible(review);
}

FolderCompressSection::FolderCompressSection(FolderCleanState& state, PhotoThumbnailCache& thumbnails, bool videos,
                                             QWidget* parent)
    : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Read once, while the section is built: a later result changes the card's height through
    // `fit`, but not the icon or its colour. A video section made without rows gets the same
    // arrows and purple as the photo section.
    const bool anyRow = state_.result() && (videos ? !state_.result()->slimmableVideos.empty()
                                                   : !state_.result()->compressiblePhotos.empty());
    const std::string icon = videos && anyRow ? "video.badge.waveform" : "arrow.down.right.and.arrow.up.left";
    auto* header = sectionHeader(icon, videos && anyRow ? Theme::blue() : Theme::purple(),
                                 videos ? "folder.section.videoCompress" : "folder.section.photoCompress");
    header->addStretch();
    selectAll_ =
        new FolderSelectAllButton(state_, videos ? FolderSelection::Section::videos : FolderSelection::Section::photos);
    header->addWidget(selectAll_);
    column->addLayout(header);

    // Only the video section enters here, so `switch_` stays null for photos and callers of
    // `deleteOriginalsSwitch` must expect that.
    if (videos) {
        auto* box = new Card(8, Theme::surface(), Theme::surface());
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(5);
        // The app's switch, as in the settings that keep the same choice:
        // its words on the left, the switch at the end of the line.
        const QString title = Paint::qs(L("folder.video.deleteOriginal"));
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(Paint::label(title, Theme::Typography::secondaryStrong(), Theme::ink(), true), 1);
        switch_ =
            new SwitchToggle(title, state_.videoOriginalPolicy() == FolderVideoOriginalPolicy::deleteAfterValidation);
        connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
            state_.setVideoOriginalPolicy(on ? FolderVideoOriginalPolicy::deleteAfterValidation
                                             : FolderVideoOriginalPolicy::trash);
        });
        // The way back, for a policy changed elsewhere. With the switch as context object, the
        // connection ends when the switch is destroyed.
        connect(&state_, &FolderCleanState::videoOriginalPolicyChanged, switch_, [this] {
            // Without the block, setChecked would emit toggled and write the policy back into the
            // state that has just announced it.
            const QSignalBlocker block(switch_);
            switch_->setChecked(state_.videoOriginalPolicy() == FolderVideoOriginalPolicy::deleteAfterValidation);
        });
        line->addWidget(switch_, 0, Qt::AlignVCenter);
        inner->addLayout(line);
        inner->addWidget(Paint::label(Paint::qs(L("folder.video.deleteOriginalHint")), Theme::Typography::caption(),
                                      Theme::muted(), true));
        column->addWidget(box);
    }

    auto* card = new Card(8, Theme::white(), Theme::border());
    auto* inner = new QVBoxLayout(card);
    // The single pixel above and below the list is the 2 that `fit` adds to the rows' height. The
    // sides give up `kRingRoom`, so the list reaches that much further out than plain margins of
    // 16 would let it.
    inner->setContentsMargins(16 - FolderCompressList::kRingRoom, 1, 16 - FolderCompressList::kRingRoom, 1);
    list_ = new FolderCompressList(state_, thumbnails, videos);
    inner->addWidget(list_);
    // The stretch of 1 lets the card grow first, up to the maximum height set by `fit`; what
    // remains goes to the empty stretch below.
    column->addWidget(card, 1);
    // A short list keeps the card at its rows' height; a long one fills the
    // section and scrolls.
    column->addStretch(0);
    // Three rows give three times `kRowHeight` plus 2. No rows would give 2, just the two margins,
    // so the floor of 3 leaves the list one pixel.
    const auto fit = [this, card] {
        const int height = list_->rowCountShown() * FolderCompressList::kRowHeight + 2;
        card->setMaximumHeight(std::max(height, 3));
    };
    fit();
    // Runs again with each new result, since the number of rows may have changed; the call above
    // covers the result already there.
    connect(&state_, &FolderCleanState::resultChanged, this, fit);
}

}  // namespace tessary

#include "moc_FolderResultSections.cpp"
