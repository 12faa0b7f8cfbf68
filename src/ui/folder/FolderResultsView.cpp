/*
 * Presents a finished scan as a tabbed page that redraws from FolderCleanState: the widgets are
 * made once, and the three refresh methods fill them again when the state signals a change.
 * refreshTabs works out which tabs exist and hands over to buildSection, which swaps the page
 * under the tab bar. The first page normally waits for the host's first paint, which eventFilter
 * catches. selected_ holds the choice and shown_ the tab in effect; they differ while the chosen
 * tab has no findings. The execute button either starts the cleanup directly or opens a review
 * dialog whose confirmation starts it.
 */
#include "ui/folder/FolderResultsView.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/model/CleanupReview.h"
#include "ui/components/BackButton.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SegmentedControl.h"
#include "ui/components/SymbolView.h"
#include "ui/folder/FolderCompressList.h"
#include "ui/folder/FolderDamagedCard.h"
#include "ui/folder/FolderGroupList.h"
#include "ui/folder/FolderResultSections.h"
#include "ui/folder/FolderScreenParts.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Indexed by the enum's numeric value, so the order must match FolderResultTab in both directions:
// photos is 2 and reads "photos", and "photos" is found at position 2 and cast back.
constexpr std::array<std::string_view, 4> kTabNames{"duplicates", "similar", "photos", "videos"};

// The switch has no default label, so a compiler can warn when a new tab is added without a title.
// The videos case leaves the switch for the final return, which gives the function a result on
// every path.
const char* sectionTitleKey(FolderResultTab tab) {
    switch (tab) {
        case FolderResultTab::duplicates:
            return "folder.section.dup";
        case FolderResultTab::similar:
            return "folder.section.similar";
        case FolderResultTab::photos:
            return "folder.section.photoCompress";
        case FolderResultTab::videos:
            break;
    }
    return "folder.section.videoCompress";
}

// Counts groups for the first two tabs and single files for the other two: two duplicate groups of
// five files each count as 2, not 10. The same number decides whether a tab appears and is printed
// in its title.
std::int64_t tabCount(FolderResultTab tab, const FolderScanResult& r) {
    switch (tab) {
        case FolderResultTab::duplicates:
            return static_cast<std::int64_t>(r.duplicateGroups.size());
        case FolderResultTab::similar:
            return static_cast<std::int64_t>(r.similarGroups.size());
        case FolderResultTab::photos:
            return static_cast<std::int64_t>(r.compressiblePhotos.size());
        case FolderResultTab::videos:
            break;
    }
    return static_cast<std::int64_t>(r.slimmableVideos.size());
}

}  // namespace

// The checked at() throws std::out_of_range for a value cast from outside the enum, instead of
// reading past the table.
std::string_view rawValue(FolderResultTab tab) { return kTabNames.at(static_cast<std::size_t>(tab)); }

// Compares the whole text, case included: "videos" gives the tab with value 3, while "Videos" or
// an empty text gives nothing.
std::optional<FolderResultTab> folderResultTab(std::string_view raw) {
    for (std::size_t i = 0; i < kTabNames.size(); ++i)
        if (kTabNames[i] == raw) return static_cast<FolderResultTab>(i);
    return std::nullopt;
}

std::vector<FolderResultTab> availableResultTabs(const std::optional<FolderScanResult>& result) {
    std::vector<FolderResultTab> tabs;
    if (!result) return tabs;
    // This list sets the tab order, and kinds with a count of 0 are skipped. With 0 duplicate
    // groups, 4 similar groups, 0 photos and 2 videos the result is {similar, videos}, so a
    // position in it is not the enum value.
    for (const auto tab :
         {FolderResultTab::duplicates, FolderResultTab::similar, FolderResultTab::photos, FolderResultTab::videos})
        if (tabCount(tab, *result) > 0) tabs.push_back(tab);
    return tabs;
}

// The order matters: header() and executeBar() create the labels and buttons that the refresh
// calls at the end write to, and selected_ must hold a value before refreshTabs dereferences it.
FolderResultsView::FolderResultsView(FolderCleanState& state, PhotoThumbnailCache& thumbnails, FolderChooser choose,
                                     QWidget* parent)
    : QWidget(parent), state_(state), thumbnails_(thumbnails), choose_(std::move(choose)) {
    Paint::background(this, Theme::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());

    // The row is a widget of its own so that refreshTabs can hide the bar together with its
    // margins when there are no tabs.
    tabRow_ = new QWidget;
    auto* tabs = new QHBoxLayout(tabRow_);
    tabs->setContentsMargins(36, 16, 36, 0);
    tabBar_ = new SegmentedControl({});
    tabBar_->setObjectName(QStringLiteral("folder.results.tabs"));
    tabs->addWidget(tabBar_);
    tabs->addStretch();
    column->addWidget(tabRow_);
    // The damaged videos are no part of the cleanup: the card leads to
    // their own review, and that review back here.
    if (state_.hasCorruptedVideos()) {
        damaged_ = new FolderDamagedCard(state_, FolderDamagedCard::Moment::beforeCleanup, QMargins(36, 16, 36, 0));
        column->addWidget(damaged_);
    }
    // The index is a position in tabs_, not an enum value: with tabs_ = {similar, videos}, index 1
    // selects videos. The range check comes first because the lookup itself is unchecked.
    connect(tabBar_, &SegmentedControl::chosen, this, [this](int index) {
        if (index < 0 || index >= int(tabs_.size())) return;
        selected_ = tabs_[std::size_t(index)];
        // A tab chosen at once does not wait for the first frame.
        framed_ = true;
        buildSection();
    });

    sectionHost_ = new QWidget;
    // The filter watches the host, not the page, because the host exists from the start and its
    // first paint is the sign that the screen has been drawn.
    sectionHost_->installEventFilter(this);
    auto* host = new QVBoxLayout(sectionHost_);
    host->setContentsMargins(36, 22, 36, 0);
    column->addWidget(sectionHost_, 1);
    column->addWidget(executeBar());

    // Each showing of the results starts on the first kind with findings.
    const auto first = availableResultTabs(state_.result());
    // Without findings duplicates stands in, so that selected_ is never empty. No page comes of
    // it, since buildSection makes none while tabs_ is empty.
    selected_ = first.empty() ? FolderResultTab::duplicates : first.front();
    refreshHeader();
    refreshTabs();
    refreshSelection();
    connect(&state_, &FolderCleanState::resultChanged, this, [this] {
        refreshHeader();
        refreshTabs();
        refreshSelection();
    });
    // A new root touches only the header, and a changed selection or video policy only the totals
    // and the bar, so toggling a file does not work out the tabs again.
    connect(&state_, &FolderCleanState::rootChanged, this, &FolderResultsView::refreshHeader);
    connect(&state_, &FolderCleanState::selectionChanged, this, &FolderResultsView::refreshSelection);
    connect(&state_, &FolderCleanState::videoOriginalPolicyChanged, this, &FolderResultsView::refreshSelection);
}

// The dialog is a child and would otherwise be destroyed by the QWidget base, after this class's
// own members are gone. Closing it here happens while they still exist.
FolderResultsView::~FolderResultsView() { closeReview(); }

// Builds the top band with empty labels: refreshHeader fills the name, path and summary, and
// refreshSelection the savings.
QWidget* FolderResultsView::header() {
    auto* band = FolderScreenParts::band(false);
    auto* column = new QVBoxLayout(band);
    column->setContentsMargins(36, 13, 36, 13);
    column->setSpacing(10);

    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    back_ = new BackButton;
    connect(back_, &QAbstractButton::clicked, this, [this] { state_.backToLanding(); });
    first->addWidget(back_, 0, Qt::AlignVCenter);
    name_ = Paint::label({}, Theme::Typography::system(19, QFont::Bold), Theme::ink());
    first->addWidget(name_, 0, Qt::AlignVCenter);
    first->addStretch();
    first->addSpacing(12);
    auto* savings = new QVBoxLayout;
    savings->setSpacing(1);
    auto* label =
        Paint::label(Paint::qs(L("folder.savable")), Theme::Typography::system(11.5, QFont::DemiBold), Theme::muted());
    label->setAlignment(Qt::AlignRight);
    savings->addWidget(label);
    savings_ = Paint::label({}, Theme::Typography::monospacedDigits(Theme::Typography::system(22, QFont::Black)),
                            Theme::green());
    savings_->setAlignment(Qt::AlignRight);
    savings->addWidget(savings_);
    first->addLayout(savings);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    // Icon and path share one widget, so both disappear together when no folder is set.
    pathRow_ = new QWidget;
    auto* path = new QHBoxLayout(pathRow_);
    path->setContentsMargins(0, 0, 0, 0);
    path->setSpacing(5);
    path->addWidget(new SymbolView("folder", 12, Theme::muted()), 0, Qt::AlignVCenter);
    path_ = new ElidedLabel({}, Theme::Typography::path(), Theme::muted());
    path->addWidget(path_, 1);
    second->addWidget(pathRow_, 1);
    summary_ = Paint::label({}, Theme::Typography::system(12.5), Theme::muted());
    second->addWidget(summary_);
    second->addSpacing(8);
    reselect_ = new SecondaryButton(std::nullopt, Paint::qs(L("folder.reselect")), 32);
    connect(reselect_, &QAbstractButton::clicked, this, [this] { presentFolderPicker(state_, choose_, this); });
    second->addWidget(reselect_);
    column->addLayout(second);
    return band;
}

// Builds the bottom band. The hint stays empty and the button's enabled state undecided until
// refreshSelection runs.
QWidget* FolderResultsView::executeBar() {
    auto* band = FolderScreenParts::band(true);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(36, 15, 36, 15);
    row->setSpacing(14);
    hint_ = Paint::label({}, Theme::Typography::system(12.5), Theme::muted(), true);
    row->addWidget(hint_, 1);
    row->addSpacing(12);
    execute_ = new PrimaryButton(std::string("sparkles"), Paint::qs(L("folder.executeNow")), 46, false,
                                 PrimaryButton::Tint::purple);
    connect(execute_, &QAbstractButton::clicked, this, &FolderResultsView::startCleanup);
    row->addWidget(execute_);
    return band;
}

// Name, path and summary come from two independent optionals, the root and the result. Each part
// is hidden when its source is empty, except the name, which folderName derives even without a
// root.
void FolderResultsView::refreshHeader() {
    const auto& root = state_.rootURL();
    name_->setText(Paint::qs(FolderScreenParts::folderName(root)));
    pathRow_->setVisible(root.has_value());
    if (root) {
        path_->setText(Paint::qs(tildePath(*root)));
        // The label shortens the path to fit and uses the tilde form, so the tooltip carries the
        // full one.
        pathRow_->setToolTip(Paint::qs(*root));
    }
    const auto& r = state_.result();
    summary_->setVisible(r.has_value());
    if (r) summary_->setText(Paint::qs(L("folder.summary", LNumber(r->photoCount), LNumber(r->videoCount))));
}

// Brings the tab bar in line with the result, then decides whether the page must change. A new
// result that leaves the same tab in effect does not rebuild its page here.
void FolderResultsView::refreshTabs() {
    tabs_ = availableResultTabs(state_.result());
    const auto& r = state_.result();
    std::vector<QString> titles;
    // The result is dereferenced only inside this loop, which does not run without a result
    // because tabs_ is then empty.
    for (const auto tab : tabs_)
        titles.push_back(Paint::qs(L(sectionTitleKey(tab)) + " (" + LNumber(tabCount(tab, *r)) + ")"));
    tabBar_->setTitles(std::move(titles));
    tabRow_->setVisible(r.has_value() && !tabs_.empty());
    // A tab that lost its findings gives way to the first one left, while
    // the choice itself is kept.
    std::optional<FolderResultTab> next;
    // With photos selected and only duplicates and videos left, duplicates is shown but selected_
    // stays photos, so the photos page returns if a later result has photos again.
    if (!tabs_.empty()) next = std::ranges::find(tabs_, *selected_) != tabs_.end() ? *selected_ : tabs_.front();
    // The position counts in the new tabs_, so the new titles have to be in the bar before it is
    // set.
    if (next) tabBar_->setCurrent(int(std::ranges::find(tabs_, *next) - tabs_.begin()));
    // The tab alone is not enough to stop here: before the first frame shown_ already names a tab
    // that has no page yet. No tab before and none now also means nothing to do.
    if (next == shown_ && (section_ || !next)) return;
    if (framed_) {
        buildSection();
    } else {
        // Before the first frame the tab is only noted. The paint seen by eventFilter starts the
        // build, and sectionDue_ tells it that there is something to build.
        shown_ = next;
        sectionDue_ = next.has_value();
    }
}

bool FolderResultsView::eventFilter(QObject* watched, QEvent* event) {
    // The first frame drew the screen without its page: the page follows
    // in the next turn, built for whatever tab and result are current then.
    if (watched == sectionHost_ && event->type() == QEvent::Paint && !framed_) {
        // Set on the first paint even if nothing is due, so that a result arriving later is built
        // by refreshTabs straight away. The event is passed on, and the host still paints.
        framed_ = true;
        if (sectionDue_)
            QMetaObject::invokeMethod(
                this, [this] { buildSection(Reveal::later); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// A tab without findings has no position in the bar, and asking for it changes nothing.
void FolderResultsView::showTab(FolderResultTab tab) {
    const auto it = std::ranges::find(tabs_, tab);
    if (it != tabs_.end()) tabBar_->choose(int(it - tabs_.begin()));
}

// Replaces the page with the one for the tab now in effect, or leaves none when there are no tabs.
// Calling it again for a page that already exists is harmless, which the queued call relies on
// when a tab was chosen before it ran.
void FolderResultsView::buildSection(Reveal reveal) {
    std::optional<FolderResultTab> next;
    // Worked out again here because choosing a tab changes selected_ and leaves shown_ as it was.
    if (!tabs_.empty()) next = std::ranges::find(tabs_, *selected_) != tabs_.end() ? *selected_ : tabs_.front();
    if (next == shown_ && section_) return;
    shown_ = next;
    sectionDue_ = false;
    if (section_) {
        sectionHost_->layout()->removeWidget(section_);
        Paint::discard(section_);
    }
    // All three pointers are cleared together, since groups_ and compress_ are typed views of the
    // same widget as section_. At most one of the two is set afterwards, which is how callers tell
    // the kind of page.
    section_ = nullptr;
    groups_ = nullptr;
    compress_ = nullptr;
    if (!shown_) return;
    switch (*shown_) {
        case FolderResultTab::duplicates:
        case FolderResultTab::similar: {
            // Made in place: a group list moved into its screen is laid out
            // again, all its rows.
            groups_ = new FolderGroupSection(state_, thumbnails_,
                                             *shown_ == FolderResultTab::duplicates
                                                 ? FolderScanResult::KeeperGroupKind::duplicate
                                                 : FolderScanResult::KeeperGroupKind::similar,
                                             sectionHost_);
            connect(groups_->list(), &FolderGroupList::previewRequested, this, &FolderResultsView::previewRequested);
            connect(groups_->list(), &FolderGroupList::revealRequested, this, &FolderResultsView::revealRequested);
            section_ = groups_;
            break;
        }
        case FolderResultTab::photos:
        case FolderResultTab::videos:
            // Photos and videos share one section class; the last argument is true for videos. It
            // has no parent until the host's layout takes it.
            compress_ = new FolderCompressSection(state_, thumbnails_, *shown_ == FolderResultTab::videos);
            connect(compress_->list(), &FolderCompressList::cropRequested, this, &FolderResultsView::cropRequested);
            section_ = compress_;
            break;
    }
    if (reveal == Reveal::now) {
        sectionHost_->layout()->addWidget(section_);
        orderFocus();
        return;
    }
    // Built in this turn, laid out and painted in a later one: the page's
    // first paint (thousands of rows laid out, the cards on screen drawn)
    // and its build would otherwise fill one turn. A timer, not a posted
    // call, so that whatever else waits (input, the display) goes between.
    sectionDue_ = true;
    // The explicit hide has to come before the layout takes the page, because a layout shows the
    // widgets added to a visible parent unless they were hidden on purpose.
    section_->hide();
    sectionHost_->layout()->addWidget(section_);
    orderFocus();
    // The section is the timer's context, so the call is dropped once it is destroyed. The
    // comparison covers a section that was replaced but still exists: it must neither be shown nor
    // clear the flag of its successor.
    QTimer::singleShot(1, section_, [this, section = section_] {
        if (section != section_) return;
        sectionDue_ = false;
        section->show();
    });
}

// Needs a section, so it runs only after one has been put in the layout. For a chain of tabs,
// execute, A, B with A and B on the page, last becomes B and the order ends as tabs, A, B,
// execute.
void FolderResultsView::orderFocus() {
    // A page made after the bar below it joins the focus chain behind the
    // bar: Tab would reach "Clean Up Now" before the page's own controls.
    // The bar goes back behind the page's last control, in reading order.
    QWidget* last = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to this
    // view. Testing the TabFocus bit also accepts StrongFocus, and leaves out controls that take
    // focus by click only.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (section_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) last = w;
    }
    if (last) setTabOrder(last, execute_);
}

void FolderResultsView::refreshSelection() {
    // A re-encoding's saving is known only once it is done: a total that
    // includes one is an estimate and says so, as the rows do.
    const std::int64_t saved = state_.selectedSavedBytes();
    savings_->setText(Paint::qs(state_.selectedEstimateCount() > 0 ? formatEstimatedBytes(saved) : formatBytes(saved)));
    // Kept by the state as the choices change: no recount of thousands of
    // files at every toggle.
    const std::int64_t count = state_.selectedCount();
    const bool videoChosen = state_.selectedVideoCount() > 0;
    // The deletion policy concerns video originals, so it changes the hint only if a video is
    // selected: 12 chosen photos give the plain hint with 12, whatever the policy.
    const bool deleting =
        videoChosen && state_.videoOriginalPolicy() == FolderVideoOriginalPolicy::deleteAfterValidation;
    hint_->setText(Paint::qs(L(deleting ? "folder.video.selectedDeleteHint" : "folder.selectedHint", LNumber(count))));
    execute_->setEnabled(count > 0);
    // An open review keeps its own list while the selection moves on, so the state is asked again
    // whether that list may still be executed.
    if (sheet_) sheet_->setCanConfirm(state_.canExecute(sheet_->review()));
}

QStringList FolderResultsView::tabTitles() const {
    QStringList titles;
    // isHidden() reports whether the row itself was hidden, so the titles can be read even while
    // the whole view is not on screen.
    if (tabRow_->isHidden()) return titles;
    for (int i = 0; i < tabBar_->count(); ++i) titles << tabBar_->title(i);
    return titles;
}

QString FolderResultsView::savingsText() const { return savings_->text(); }
QString FolderResultsView::hintText() const { return hint_->text(); }
QString FolderResultsView::summaryText() const { return summary_->isHidden() ? QString() : summary_->text(); }

void FolderResultsView::startCleanup() {
    if (state_.requiresReview()) {
        presentReview();
        return;
    }
    state_.execute();
}

// Opens the review for the current selection. An earlier dialog is closed first, so there is one
// at most, and without a result none opens.
void FolderResultsView::presentReview() {
    closeReview();
    const auto& r = state_.result();
    if (!r) return;
    auto items = state_.reviewItems();
    // The video quality goes into the review only if at least one of the slimmable videos is
    // selected.
    const bool hasVideo = std::ranges::any_of(
        r->slimmableVideos, [this](const FolderSlimmableVideo& v) { return state_.isSelected(v.file.url); });
    CleanupReview review(std::move(items), state_.selectedSavedBytes(),
                         hasVideo ? std::optional(r->videoQuality) : std::nullopt);
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    auto* sheet =
        new CleanupReviewSheet(review, Paint::qs(L("folder.review.impact")), Paint::qs(L("folder.executeNow")),
                               PrimaryButton::Tint::red, state_.canExecute(review));
    column->addWidget(sheet);
    connect(sheet, &CleanupReviewSheet::cancelled, this, &FolderResultsView::closeReview);
    // The lambda holds its own copy of the review, so what is executed is the list that was
    // confirmed, not a selection read again afterwards.
    connect(sheet, &CleanupReviewSheet::confirmed, this, [this, review] {
        // The sheet closes before the cleanup starts.
        closeReview();
        state_.execute(review);
    });
    sheet_ = sheet;
    reviewDialog_ = dialog;
    // open() makes the dialog window-modal and returns at once; the answer comes through the two
    // signals above.
    dialog->open();
}

// Can be called at any time, with or without a dialog. Both members are QPointers and turn null by
// themselves if the dialog was closed and deleted another way.
void FolderResultsView::closeReview() {
    if (reviewDialog_) reviewDialog_->close();
    reviewDialog_ = nullptr;
    sheet_ = nullptr;
}

}  // namespace tessary

#include "moc_FolderResultsView.cpp"
