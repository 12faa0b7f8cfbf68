/*
 * Builds the landing page of the photo tools in one of two forms, a page of cards or a single
 * centred column for videos, as videoOnly_ says. rebuild() throws the page away and makes a new
 * one from PhotoCleanupState, and runs again when that state signals a change. While a page is
 * made, its buttons leave a record in shown_, which shown() reads and press() checks. Clicks and
 * press() meet in act(), which asks the state again whether access is granted and then scans,
 * opens a tool or asks for a folder.
 */
#include "ui/photos/PhotoAccessView.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <span>

#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/i18n/TildePath.h"
#include "ui/components/Card.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/PathLabel.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

PhotoAccessView::PhotoAccessView(PhotoCleanupState& photo, FolderCleanState& folder, bool videoOnly, QWidget* parent)
    : QWidget(parent), photo_(photo), folder_(folder), videoOnly_(videoOnly) {
    // The layout has to exist before rebuild(), which puts the page into layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::canvas());
    setPalette(palette);
    rebuild();
    // Queued, so that a change caused by a click rebuilds the page from the event loop and not
    // while the clicked button is still handling its signal. The list deduces one type, so a
    // signal added here must have the same signature as the others.
    for (auto signal : {&PhotoCleanupState::authorizedChanged, &PhotoCleanupState::categoriesChanged,
                        &PhotoCleanupState::scanningChanged, &PhotoCleanupState::figuresChanged,
                        &PhotoCleanupState::libraryFolderChanged}) {
        connect(&photo_, signal, this, &PhotoAccessView::rebuild, Qt::QueuedConnection);
    }
}

PhotoAccessView::FolderChooser PhotoAccessView::systemFolderChooser() {
    return [](QWidget* parent, const std::filesystem::path& start) {
        // A cancelled dialog gives an empty string and so an empty path; chooseLibrary() takes
        // that as "no choice".
        const QString chosen = QFileDialog::getExistingDirectory(parent, Paint::qs(L("photo.access.chooseTitle")),
                                                                 QString::fromStdString(start.string()));
        return std::filesystem::path(chosen.toStdString());
    };
}

std::optional<PhotoAccessView::Shown> PhotoAccessView::shown(Row row) const {
    // A row the current page does not have gives nullopt, for example Row::back on the photos
    // landing.
    const auto it = shown_.find(row);
    if (it == shown_.end()) return std::nullopt;
    return it->second;
}

void PhotoAccessView::press(Row row) {
    // Does what a click on the row's button does, without going through the button. Rows the
    // current page does not show are ignored, so shown_ must be filled for a row before it can be
    // pressed.
    if (shown_.contains(row)) act(row);
}

void PhotoAccessView::act(Row row) {
    // Read at the moment of the click, not taken from the label: rebuilds are queued, so a button
    // may for a moment still carry the look of the earlier state.
    const bool authorized = photo_.authorized();
    switch (row) {
        case Row::back:
            photo_.backToLanding();
            break;
        case Row::photos:
            if (authorized) {
                photo_.scan();
            } else {
                chooseLibrary(false);
            }
            break;
        case Row::videos:
        // Two rows with one action: videos is the entry on the photos landing, videoMain the large
        // button on the videos landing. Without access the folder is asked for with videoOnly set
        // to true, where the photos row passes false.
        case Row::videoMain:
            if (authorized) {
                photo_.scanCompressionVideos();
            } else {
                chooseLibrary(true);
            }
            break;
        case Row::folder:
            // The view opens no picker of its own for this row; whoever listens to the signal does
            // the rest.
            emit folderPickerRequested();
            break;
        case Row::crop:
            photo_.openVideoCrop();
            break;
        case Row::repair:
            photo_.openVideoRepair();
            break;
        case Row::library:
            if (chooser_) photo_.switchLibraryFolder(chooser_(this, photo_.libraryFolder()));
            break;
        case Row::missingFolder:
            // The note with this button can stand on either landing, so the flag comes from the
            // page and is not fixed as it is for the rows above.
            chooseLibrary(videoOnly_);
            break;
    }
}

// Asking for access is choosing the library folder; the same folder again
// checks it anew once its permissions were changed.
void PhotoAccessView::chooseLibrary(bool videoOnly) {
    // Without a chooser the click does nothing. An empty path means the dialog was cancelled, and
    // the state is then left untouched.
    if (!chooser_) return;
    const std::filesystem::path chosen = chooser_(this, photo_.libraryFolder());
    if (!chosen.empty()) photo_.chooseLibraryFolder(chosen, videoOnly);
}

bool PhotoAccessView::refused() const {
    // accessStatus may be unset and is tested before it is called. Without it neither this nor
    // libraryMissing() is true, and a view without access falls back to the plain request for it.
    return photo_.engines.accessStatus && photo_.engines.accessStatus() == PhotoCleanupState::Access::denied;
}

bool PhotoAccessView::libraryMissing() const {
    return photo_.engines.accessStatus && photo_.engines.accessStatus() == PhotoCleanupState::Access::missing;
}

// Gives the symbol and the text key of a button that needs access. Granted access wins, then a
// refusal, then the plain request. A missing folder has no look of its own here and gets the open
// lock; missingNote() explains it instead.
std::pair<std::string, std::string> PhotoAccessView::accessLook(std::pair<std::string, std::string> authorized) const {
    if (photo_.authorized()) return authorized;
    if (refused()) return {"gearshape", "photo.access.ctaDenied"};
    return {"lock.open", "photo.access.cta"};
}

std::string PhotoAccessView::photosStatus() const {
    // Checked first, so figures of an earlier scan are not shown while access is lacking. After
    // that, bytes to win back beat the timestamp: 0 bytes with a timestamp means a scan that found
    // nothing, and 0 for both means no scan yet, which gives the prompt again.
    if (!photo_.authorized()) return L("home.card.scanPrompt");
    if (photo_.lastReclaimableBytes() > 0) return formatBytes(photo_.lastReclaimableBytes());
    if (photo_.lastScanTimestamp() > 0) return L("home.scan.noItems");
    return L("home.card.scanPrompt");
}

std::string PhotoAccessView::videosStatus() const {
    if (!photo_.authorized()) return L("home.card.scanPrompt");
    // The first slimmableVideo category decides, and the loop ends there. With 12 videos in it the
    // status is the counted text for 12; if it is empty or absent, videoScanCompleted() tells
    // "looked and found none" from "not looked yet".
    for (const auto& category : photo_.categories()) {
        if (category.kind != PhotoFindingKind::slimmableVideo) continue;
        if (!category.videos.empty()) return LP("photo.unit.videos", std::int64_t(category.videos.size()));
        break;
    }
    if (photo_.videoScanCompleted()) return L("home.video.empty");
    return L("home.card.scanPrompt");
}

void PhotoAccessView::rebuild() {
    // The records describe one page and are refilled by the landing built below. Kept over, they
    // would let press() act on rows that are gone, and buttons_ would point to buttons about to be
    // deleted.
    shown_.clear();
    buttons_.clear();
    trustShown_ = false;
    refusal_.clear();
    missing_.clear();
    QWidget* next = videoOnly_ ? videosLanding() : photosLanding();
    // Made without a parent: addWidget() below gives it to this view, and setWidget() gives it the
    // new page. Deleting the scroll area later therefore deletes the page and its buttons too.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // its controls are the stops, and scroll into view
    scroll->setWidget(next);
    if (page_) {
        // removeWidget() neither hides nor deletes, and deleteLater() waits for the event loop;
        // hide() keeps the old page from showing together with the new one until then.
        layout()->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
    }
    page_ = scroll;
    inner_ = next;
    layout()->addWidget(page_);
    fitHeight();
}

void PhotoAccessView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width wraps the text differently, so the height the page needs is worked out again.
    fitHeight();
}

// A scroll area sizes its page by its minimum size, which knows nothing of
// wrapped text: the page is held at the height its width needs, so details
// wrap onto more lines instead of being squeezed.
void PhotoAccessView::fitHeight() {
    // A resize may arrive while there is no page. The cast below holds because rebuild() stores
    // nothing but a QScrollArea in page_; keep it so when changing what wraps the page.
    if (!inner_ || !page_) return;
    const int width = static_cast<QScrollArea*>(page_)->viewport()->width();
    // The height is a minimum, not a fixed one: a page shorter than the viewport is still
    // stretched to fill it, and a taller one scrolls.
    if (inner_->layout() && inner_->layout()->hasHeightForWidth()) {
        inner_->setMinimumHeight(inner_->layout()->totalHeightForWidth(width));
    }
}

QWidget* PhotoAccessView::trustNote(bool centred) {
    // Set here and cleared by rebuild(), so it tells whether the current page carries the note.
    trustShown_ = true;
    auto* note = new QWidget;
    note->setObjectName(QStringLiteral("photo.landing.trust"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFont font = Theme::Typography::secondary();
    auto* text = Paint::label(Paint::qs(L("photo.landing.trust")), font, Theme::muted(), true);
    // This stretch must come before the symbol and its partner after the text; with the text
    // itself at stretch 0, the two share the spare width and hold symbol and text together in the
    // middle. Not centred, the text takes the spare width.
    if (centred) {
        row->addStretch(1);
        text->setAlignment(Qt::AlignCenter);
    }
    // A QFont sized in pixels reports a point size of -1, so its pixel size is used then, and the
    // symbol stays in proportion to the text.
    const double side = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    row->addWidget(new SymbolView("lock.shield", side, Theme::muted()), 0, Qt::AlignTop);
    row->addWidget(text, centred ? 0 : 1);
    if (centred) row->addStretch(1);
    return note;
}

// Builds the note for refused access. A width of 0 lets it follow the layout around it, as on the
// photos landing; a positive width fixes it, as in the centre column of the videos landing. The
// text is also kept in refusal_ until the next rebuild.
QWidget* PhotoAccessView::refusalNote(int width) {
    refusal_ = Paint::qs(L("photo.access.deniedHelp", photo_.libraryFolder().string()));
    auto* note = new Card(8, Theme::tipBg(), Theme::tipBorder());
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto* icon = new SymbolView("lock.shield", 14, Theme::tipIcon());
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = Paint::label(refusal_, Theme::Typography::secondary(), Theme::tipText(), true);
    // The text names the library folder; selectable, it lets the user copy the path.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (width > 0) {
        // In a column that gives no height for a width, the note is held at
        // the height its wrapped text needs.
        const int textWidth = width - 28 - 10 - icon->sizeHint().width();
        // The 28 and the 10 taken off are the side margins (14 + 14) and the spacing set on the
        // row above, and must change with them. A width of 420 and a symbol 14 wide would leave
        // 368 for the text. The width is fixed first, and the minimum height is asked for that
        // same width.
        text->setFixedWidth(textWidth);
        text->setMinimumHeight(text->heightForWidth(textWidth));
        note->setFixedWidth(width);
    }
    row->addWidget(text, 1);
    return note;
}

// The library folder is gone (a user-dirs.dirs naming a folder never made,
// a folder removed since it was chosen): said plainly, with the way to
// another, where the locked rows alone would only ask for a scan.
QWidget* PhotoAccessView::missingNote(int width) {
    missing_ = Paint::qs(L("photo.access.libraryMissing", tildePath(photo_.libraryFolder(), homeFolder())));
    auto* note = new Card(8, Theme::tipBg(), Theme::tipBorder());
    note->setObjectName(QStringLiteral("photo.landing.libraryMissing"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto* icon = new SymbolView("exclamationmark.triangle", 14, Theme::tipIcon());
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = Paint::label(missing_, Theme::Typography::secondary(), Theme::tipText(), true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* button = new SecondaryButton(std::string("folder.badge.gearshape"), Paint::qs(L("photo.access.cta")), 28);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, [this] { act(Row::missingFolder); });
    // The note records its button like an entry does, so press(Row::missingFolder) works exactly
    // while the note is on the page. There is no status text, hence the empty last field.
    shown_[Row::missingFolder] = {"folder.badge.gearshape", "photo.access.cta", {}};
    buttons_[Row::missingFolder] = button;
    if (width > 0) {
        // In a column that gives no height for a width, the note is held at
        // the height its wrapped text and its button need.
        auto* column = new QVBoxLayout;
        // With a fixed width the button goes below the text, since beside it the text would be
        // left too narrow a column. The return further down keeps both from being added a second
        // time to the row.
        column->setSpacing(8);
        const int textWidth = width - 28 - 10 - icon->sizeHint().width();
        text->setFixedWidth(textWidth);
        text->setMinimumHeight(text->heightForWidth(textWidth));
        column->addWidget(text);
        column->addWidget(button, 0, Qt::AlignLeft);
        row->addLayout(column, 1);
        note->setFixedWidth(width);
        return note;
    }
    row->addWidget(text, 1);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return note;
}

// Builds one row of a card: picture, title and detail, then the button with its status. With an
// illustration the icon is not drawn, and with an empty status there is no caption. The row is
// recorded in shown_ and buttons_ under its own key, so a page can hold one entry per Row value.
QWidget* PhotoAccessView::entry(Row row, const std::string& icon, const std::string& titleKey,
                                const std::string& detailKey, const std::string& status,
                                std::optional<std::string> actionKey, std::pair<std::string, std::string> authorized,
                                std::optional<BeforeAfterIllustration::Kind> illustration) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(16, 14, 16, 14);
    h->setSpacing(14);
    if (illustration)
        h->addWidget(new BeforeAfterIllustration(*illustration), 0, Qt::AlignVCenter);
    else
        h->addWidget(new IconBox(icon, Theme::purpleDeep(), Theme::purpleBg2(), 40, 18, 8), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Paint::label(Paint::qs(L(titleKey)), Theme::Typography::bodyStrong(), Theme::ink()));
    auto* detail = Paint::label(Paint::qs(L(detailKey)), Theme::Typography::secondary(), Theme::muted(), true);
    texts->addWidget(detail);
    h->addLayout(texts, 1);
    h->addSpacing(16);
    // An actionKey means the row works without access: it keeps the arrow and that text whatever
    // the state, and authorized is ignored, which is why such callers pass {}. Row::folder is one.
    // Row::photos passes nullopt and so reads "photo.access.cta" until access is granted, then
    // "common.startScan".
    const auto look =
        actionKey ? std::pair<std::string, std::string>{"arrow.right", *actionKey} : accessLook(authorized);
    auto* side = new QVBoxLayout;
    side->setSpacing(5);
    auto* button = new PrimaryButton(look.first, Paint::qs(L(look.second)), 36, false, PrimaryButton::Tint::blue);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The row is copied into the handler, which runs long after this method has returned.
    connect(button, &QAbstractButton::clicked, this, [this, row] { act(row); });
    side->addWidget(button, 0, Qt::AlignRight);
    if (!status.empty()) {
        // One line under the button: the column takes the status's width,
        // and the details beside it wrap instead.
        auto* caption = Paint::label(Paint::qs(status), Theme::Typography::caption(), Theme::muted());
        caption->setAlignment(Qt::AlignRight);
        side->addWidget(caption, 0, Qt::AlignRight);
    }
    h->addLayout(side);
    // The record repeats what the button was built with, so shown() reports the look at build time
    // and not a fresh reading of the state.
    shown_[row] = {look.first, look.second, status};
    buttons_[row] = button;
    return line;
}

// Fills one column from top to bottom and hands it to a block of limited width at the end. The
// rows that need access come first, in one card, so that the notes about access can follow
// directly; crop and repair work without it and have cards of their own.
QWidget* PhotoAccessView::photosLanding() {
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(36, 26, 36, 26);
    column->setSpacing(24);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(Paint::label(Paint::qs(L("nav.photos")), Theme::Typography::pageTitle(), Theme::ink()));
    header->addWidget(
        Paint::label(Paint::qs(L("home.card.photo.desc")), Theme::Typography::secondary(), Theme::muted(), true));
    header->addSpacing(6);
    header->addWidget(libraryLine());
    column->addLayout(header);

    // Gives a card together with its empty column. The column has no margins or spacing because
    // the entries bring their own and the rules between them should touch both neighbours.
    const auto card = [] {
        auto* c = new Card(8, Qt::white, Theme::border());
        auto* v = new QVBoxLayout(c);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        return std::pair{c, v};
    };
    const auto divider = [] { return new RuleLine(Theme::line(), 68); };
    auto [tools, toolsColumn] = card();
    toolsColumn->addWidget(entry(Row::photos, "photo.on.rectangle.angled", "photo.landing.title", "photo.access.body",
                                 photosStatus(), std::nullopt, {"arrow.right", "common.startScan"}));
    toolsColumn->addWidget(divider());
    toolsColumn->addWidget(entry(Row::videos, "video", "home.video.library", "photo.cat.slimmableVideo.desc",
                                 videosStatus(), std::nullopt, {"arrow.right", "home.video.scan"}));
    toolsColumn->addWidget(divider());
    toolsColumn->addWidget(
        entry(Row::folder, "folder", "folder.entry.title", "folder.entry.desc", {}, "folder.entry.action", {}));
    column->addWidget(tools);
    // Right below the row whose button it explains.
    if (!photo_.authorized() && refused()) column->addWidget(refusalNote());
    // refused() and libraryMissing() compare one status with two different values, so for a given
    // status at most one of the two notes appears.
    if (!photo_.authorized() && libraryMissing()) column->addWidget(missingNote());
    auto [crop, cropColumn] = card();
    cropColumn->addWidget(entry(Row::crop, "crop", "video.crop.entryTitle", "video.crop.intro", {},
                                "video.crop.chooseFolder", {}, BeforeAfterIllustration::Kind::blackBars));
    column->addWidget(crop);
    auto [repair, repairColumn] = card();
    repairColumn->addWidget(entry(Row::repair, "wrench.and.screwdriver", "video.repair.title", "video.repair.intro", {},
                                  "video.repair.choose", {}, BeforeAfterIllustration::Kind::repair));
    column->addWidget(repair);
    if (!photo_.authorized()) column->addWidget(trustNote());
    column->addWidget(categoryPreview());
    column->addStretch();
    auto* block = new QWidget;
    block->setMaximumWidth(1040);
    // The column was filled without a parent; setLayout() makes the block the parent of the
    // widgets in it.
    block->setLayout(column);
    // As wide as the window up to its maximum, then centred.
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch(0);
    // The block's stretch of 1 against 0 on both sides gives it the width first. On a page 1400
    // wide it stops at 1040 and leaves 180 on either side.
    outer->addWidget(block, 1, Qt::AlignTop);
    outer->addStretch(0);
    return page;
}

// The folder the scan and the cleanup work on, and the way to another one.
QWidget* PhotoAccessView::libraryLine() {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("photo.landing.library"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const std::string folder = tildePath(photo_.libraryFolder(), homeFolder());
    // A long path takes a second line, broken after one of its "/", with
    // the folder symbol on the first; a deeper one is shortened in its
    // middle, whole in the tooltip.
    auto* text = new PathLabel({}, Theme::Typography::secondary(), Theme::ink());
    text->setObjectName(QStringLiteral("photo.landing.libraryPath"));
    // Takes both the whole sentence and the bare path within it, the path written exactly as in
    // the sentence.
    text->setText(Paint::qs(L("photo.landing.libraryFolder", folder)), Paint::qs(folder));
    text->setSymbol("folder", 13, Theme::muted());
    text->setMaxLines(2);
    // As wide as its text, up to a line of about 560 points.
    text->setMaximumWidth(580);
    row->addWidget(text, 0, Qt::AlignVCenter);
    const std::string actionKey = "photo.landing.chooseOtherFolder";
    auto* button = new SecondaryButton(std::string("folder.badge.gearshape"), Paint::qs(L(actionKey)), 28);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, [this] { act(Row::library); });
    row->addWidget(button, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Here the status field carries the folder as displayed, so shown(Row::library) tells which
    // folder the page names. The key is the same variable the button was labelled from, which
    // keeps the two in step.
    shown_[Row::library] = {"folder.badge.gearshape", actionKey, folder};
    buttons_[Row::library] = button;
    return line;
}

// What a scan looks for: the photo kinds in three columns, a rule, the video
// kinds in one.
QWidget* PhotoAccessView::categoryPreview() {
    // Builds a heading with a grid of kinds below it, filled row by row in the order of the span.
    // The column count divides the index, so it must be at least 1.
    const auto group = [](const std::string& labelKey, std::span<const PhotoFindingKind> kinds, int columns) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(Paint::label(Paint::qs(L(labelKey)), Theme::Typography::secondaryStrong(), Theme::muted()));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const PhotoCategoryMeta meta = photoCategoryMeta(kinds[i]);
            auto* item = new QWidget;
            item->setMinimumHeight(32);
            auto* row = new QHBoxLayout(item);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addWidget(new IconBox(meta.icon, meta.iconColor, meta.iconBg, 28, 13, 6), 0, Qt::AlignVCenter);
            auto* title =
                Paint::label(Paint::qs(L(meta.titleKey)), Theme::Typography::secondary(), Theme::navText(), true);
            // Titles may wrap, but to two lines at the most. Rounded up so that the second line is
            // not cut: a line height of 15.4 gives 30.8 and so 31.
            title->setMaximumHeight(static_cast<int>(std::ceil(2 * Paint::lineHeight(title->text(), title->font()))));
            row->addWidget(title, 1);
            // With three columns, the fifth kind (index 4) lands in row 1, column 1; with one
            // column the kinds simply stack.
            grid->addWidget(item, int(i) / columns, int(i) % columns);
        }
        column->addLayout(grid);
        // Takes up spare height below the grid, so the items keep their distance if the box is
        // made taller.
        column->addStretch(1);
        return box;
    };
    // The order here is the order on screen: the first three kinds form the top row of the photo
    // grid.
    static constexpr PhotoFindingKind kPhotoKinds[] = {
        PhotoFindingKind::exactDuplicate, PhotoFindingKind::similar,      PhotoFindingKind::screenshot,
        PhotoFindingKind::blurry,         PhotoFindingKind::compressible, PhotoFindingKind::liveSlimmable};
    static constexpr PhotoFindingKind kVideoKinds[] = {PhotoFindingKind::duplicateVideo,
                                                       PhotoFindingKind::slimmableVideo};
    auto* preview = new QWidget;
    auto* column = new QVBoxLayout(preview);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(
        Paint::label(Paint::qs(L("photo.landing.preview")), Theme::Typography::sectionTitle(), Theme::ink()));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    row->addWidget(group("photo.results.group.photos", kPhotoKinds, 3), 1, Qt::AlignTop);
    row->addWidget(new RuleLine(Theme::line(), 0, Qt::Vertical));
    auto* videos = group("photo.results.group.videos", kVideoKinds, 1);
    // The fixed width leaves the rest of the row to the photo grid, which has the stretch.
    videos->setFixedWidth(240);
    row->addWidget(videos, 0, Qt::AlignTop);
    column->addLayout(row);
    return preview;
}

// Builds the page for videos alone: the back button at the top and a centre column with one main
// button, then crop and repair as lesser ones. It makes its buttons directly and not through
// entry(), so it has to fill shown_ itself for press() to reach them.
QWidget* PhotoAccessView::videosLanding() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(36, 26, 36, 26);
    outer->setSpacing(0);
    auto* top = new QHBoxLayout;
    auto* back = new SecondaryButton(std::string("chevron.left"), Paint::qs(L("home.video.backToPhotos")), 36);
    back->setObjectName("photo.video.backToPhotos");
    connect(back, &QAbstractButton::clicked, this, [this] { act(Row::back); });
    shown_[Row::back] = {"chevron.left", "home.video.backToPhotos", {}};
    top->addWidget(back);
    top->addStretch();
    outer->addLayout(top);
    // However short the window, the centre column keeps its distance from
    // the back button.
    outer->addSpacing(32);
    // Spare height is shared evenly between this stretch and the one after the centre column. When
    // none is left, the fixed 32 above and 80 below remain.
    outer->addStretch(1);
    auto* center = new QWidget;
    center->setMinimumWidth(440);
    center->setMaximumWidth(520);
    auto* column = new QVBoxLayout(center);
    column->setSpacing(20);
    column->addWidget(new IconBox("video", Theme::purple(), Theme::purpleBg2(), 72, 30, 16), 0, Qt::AlignHCenter);
    auto* title = Paint::label(Paint::qs(L("home.tool.video")), Theme::Typography::pageTitle(), Theme::ink());
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* intro = Paint::label(Paint::qs(L("home.video.intro")), Theme::Typography::body(), Theme::muted(), true);
    intro->setAlignment(Qt::AlignCenter);
    // Wrapped at its full width and never squeezed: the introduction is
    // shown whole.
    intro->setFixedWidth(420);
    // The height is asked for the same 420 the label is fixed to; change both together, or the
    // text is cut or leaves a gap.
    intro->setMinimumHeight(intro->heightForWidth(420));
    column->addWidget(intro, 0, Qt::AlignHCenter);
    // The look given here is for granted access. Before that the same button asks for the folder,
    // and act() makes the matching choice for Row::videoMain.
    const auto look = accessLook({"sparkle.magnifyingglass", "home.video.scan"});
    auto* main = new PrimaryButton(look.first, Paint::qs(L(look.second)), 40, false, PrimaryButton::Tint::blue);
    connect(main, &QAbstractButton::clicked, this, [this] { act(Row::videoMain); });
    shown_[Row::videoMain] = {look.first, look.second, {}};
    column->addWidget(main, 0, Qt::AlignHCenter);
    // Neither label depends on access, as act() opens both tools without checking it. The handler
    // copies row, because the tuples do not outlive the loop.
    for (const auto& [row, icon, key] : {std::tuple{Row::crop, "crop", "video.crop.entryTitle"},
                                         std::tuple{Row::repair, "wrench.and.screwdriver", "video.repair.title"}}) {
        auto* button = new SecondaryButton(std::string(icon), Paint::qs(L(key)), 36);
        connect(button, &QAbstractButton::clicked, this, [this, row] { act(row); });
        shown_[row] = {icon, key, {}};
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    if (!photo_.authorized()) {
        // The notes get the width of the introduction, 420, so the texts of the column line up.
        if (refused()) column->addWidget(refusalNote(420), 0, Qt::AlignHCenter);
        if (libraryMissing()) column->addWidget(missingNote(420), 0, Qt::AlignHCenter);
        column->addWidget(trustNote(true));
    }
    outer->addWidget(center, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    outer->addSpacing(80);
    return page;
}

}  // namespace tessary

#include "moc_PhotoAccessView.cpp"
