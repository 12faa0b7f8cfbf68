/*
 * Lists the groups a quick cleanup can offer, lets the user open them, tick items and reveal
 * files, and leads on to the plan. The selection lives in QuickSelectionState: a click is passed
 * there, and its selectionChanged signal runs refreshSelection(), which updates marks, sums and
 * the proceed button on the rows already shown. Changed groups, or a header click, run
 * rebuildGroups() instead, which replaces the rows and carries the keyboard focus over. rows_ and
 * groupRows_ tie both paths together; they hold raw widget pointers that are good only until the
 * next rebuild.
 */
#include "ui/disk/QuickCleanView.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/disk/DiskScanState.h"
#include "app/disk/FullDiskAccessState.h"
#include "app/disk/QuickSelectionState.h"
#include "app/disk/ReviewState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RowButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/SymbolView.h"
#include "ui/components/UiText.h"
#include "ui/disk/FDAScanBanner.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

namespace Catalog = QuickCleanRuleCatalog;

// The main path is always first, followed by the extra ones in the item's order.
std::vector<std::filesystem::path> pathsOf(const ScanItem& item) {
    std::vector<std::filesystem::path> out{item.url.path};
    for (const auto& extra : item.extraURLs) out.push_back(extra.path);
    return out;
}

// Gives one text per path in the same order. The menus rely on this when they use a single index
// for both lists.
QStringList tildePaths(const std::vector<std::filesystem::path>& paths) {
    QStringList out;
    for (const auto& p : paths) out << Paint::qs(tildePath(p));
    return out;
}

// The item's name and what it is.
QVBoxLayout* itemTexts(const ScanItem& item) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(Paint::label(Paint::qs(item.name), Theme::Typography::bodyStrong(), Theme::slate(), true));
    if (!item.detail.empty()) {
        texts->addWidget(Paint::label(Paint::qs(item.detail), Theme::Typography::secondary(), Theme::muted(), true));
    }
    return texts;
}

// The item's status word in its colour.
QLabel* statusLabel(const ScanItem& item) {
    const QuickCleanView::Status status = QuickCleanView::statusFor(item);
    auto* label = Paint::label(text(status.key), Theme::Typography::secondaryStrong(), status.color, false);
    // At least the column's width, wider where a language's word needs it:
    // a status is one word and must never be cut.
    label->setMinimumWidth(100);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

// The row of one item: its own context menu reveals the item's paths.
class ItemRowWidget final : public QWidget {
public:
    // Set by itemRow(); it belongs to the widget and goes away with it.
    std::function<void(QContextMenuEvent*)> onContextMenu;

protected:
    // The base class isn't called, so the event stays accepted and doesn't travel on to the parent
    // widgets.
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onContextMenu) onContextMenu(event);
    }
};

}  // namespace

// Drops items without a positive size and then groups with nothing left: sizes 0 and 500 leave a
// group of one item, 0 and 0 remove the group. Both rebuildGroups() and refreshSelection() go
// through here, so the sums in a header cover the same items as its rows.
std::vector<ScanGroup> QuickCleanView::offeredGroups(const std::vector<ScanGroup>& groups) {
    std::vector<ScanGroup> out;
    for (auto& group : Catalog::visibleGroups(groups)) {
        std::erase_if(group.items, [](const ScanItem& i) { return i.size <= 0; });
        if (!group.items.empty()) out.push_back(std::move(group));
    }
    return out;
}

// The first match wins, so the order of the tests is the rule. A read-only item says keep whatever
// its cost, and an administrator item that would also need a new download shows the administrator
// status. The row's label and its accessible description both ask here, so they give the same
// word.
QuickCleanView::Status QuickCleanView::statusFor(const ScanItem& item) {
    if (item.readOnly) return {"folder.keep", Theme::faint()};
    if (item.adminCleanup) return {"quick.status.admin", Theme::amberDark()};
    if (item.cost == CostTag::redownload) return {"quick.status.redownload", Theme::amberDark()};
    if (item.cost == CostTag::needsConfirm) return {"quick.status.caution", Theme::amberDark()};
    if (item.cost == CostTag::irrecoverable) return {"quick.status.irrecoverable", Theme::red()};
    // "Recommended" only for what the review picks on its own.
    if (!item.selectedByDefault()) return {"quick.status.caution", Theme::amberDark()};
    return {"quick.status.recommended", Theme::greenDark()};
}

// The disk access and scan states are only handed on to the banner; the view keeps no reference to
// them. The three states it does keep must outlive it.
QuickCleanView::QuickCleanView(NavigationState& navigation, ReviewState& review, QuickSelectionState& quick,
                               FullDiskAccessState& fda, DiskScanState& scan, QWidget* parent)
    : QWidget(parent), navigation_(navigation), review_(review), quick_(quick) {
    Paint::background(this, Theme::canvas());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(header());
    column->addWidget(new RuleLine(Theme::line()));
    column->addWidget(scrollingContent(fda, scan), 1);
    column->addWidget(new RuleLine(Theme::line()));
    // Put in place after the first rows, so that the keyboard reaches it
    // after them, in reading order.
    QWidget* bottom = footer();

    // Several group changes before the event loop runs again lead to one rebuild. The flag guards
    // only this signal; toggleGroup() posts its own call.
    connect(&review_, &ReviewState::groupsChanged, this, [this] {
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, &QuickCleanView::rebuildGroups, Qt::QueuedConnection);
    });
    connect(&quick_, &QuickSelectionState::selectionChanged, this, &QuickCleanView::refreshSelection);
    connect(&quick_, &QuickSelectionState::quickRememberSelectionChanged, this, [this] {
        // Without the blocker, setChecked() would emit toggled and send the value straight back to
        // the state it just came from.
        const QSignalBlocker block(remember_);
        remember_->setChecked(quick_.quickRememberSelection());
    });
    // Needs the members set by header(), scrollingContent() and footer(): it fills groupsHost_,
    // orders the footer's controls and writes the title and the footer's figures. It must stay
    // after all three.
    rebuildGroups();
    column->addWidget(bottom);
}

// The page's symbol, title and subtitle.
QWidget* QuickCleanView::header() {
    auto* header = new QWidget;
    Paint::background(header, Theme::white());
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(28, 14, 28, 14);
    headerRow->setSpacing(16);
    headerRow->addWidget(new IconBox("bolt.fill", Theme::blue(), Theme::iconBoxBlue(), 36, 16, 8));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // Left empty here; refreshSelection() writes the total found into it.
    title_ = Paint::label({}, Theme::Typography::pageTitle(), Theme::ink());
    texts->addWidget(title_);
    texts->addWidget(Paint::label(text("quick.subtitle"), Theme::Typography::system(12), Theme::muted(), true));
    headerRow->addLayout(texts, 1);
    return header;
}

// The Full Disk Access banner over the groups, scrolling together.
QWidget* QuickCleanView::scrollingContent(FullDiskAccessState& fda, DiskScanState& scan) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the rows keep their width when a group opens or closes, and long
    // texts don't wrap anew.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFocusPolicy(Qt::NoFocus);  // its rows are the stops, and scroll into view
    auto* content = new QWidget;
    Paint::background(content, Theme::canvas());
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 16);
    contentColumn->setSpacing(0);
    auto* bannerPad = new QHBoxLayout;
    bannerPad->setContentsMargins(28, 12, 28, 4);
    bannerPad->addWidget(new FDAScanBanner(fda, scan));
    contentColumn->addLayout(bannerPad);
    // A host of its own for the groups lets rebuildGroups() discard everything in it while the
    // banner above stays untouched.
    groupsHost_ = new QWidget;
    contentColumn->addWidget(groupsHost_);
    contentColumn->addStretch(1);
    scroll->setWidget(content);
    scroll_ = scroll;
    return scroll;
}

// Restore the defaults, remember the selection, what the selection frees,
// and the way on to the plan.
QWidget* QuickCleanView::footer() {
    auto* footer = new QWidget;
    Paint::background(footer, Theme::white());
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(28, 12, 28, 12);
    footerRow->setSpacing(14);
    auto* restore = new SymbolTextButton("arrow.counterclockwise", text("quick.restoreDefaults"),
                                         Theme::Typography::system(12, QFont::DemiBold), Theme::navText());
    restore->setToolTip(text("quick.restoreDefaultsHelp"));
    connect(restore, &QAbstractButton::clicked, &quick_, &QuickSelectionState::resetQuickSelection);
    footerRow->addWidget(restore);
    // Kept as a member because orderFooterAfterGroups() needs it as the first footer stop.
    restore_ = restore;
    remember_ = new QCheckBox(text("quick.remember"));
    remember_->setFont(Theme::Typography::system(12));
    remember_->setToolTip(text("quick.rememberHelp"));
    // Set before the signal is connected, so showing the stored value doesn't write it back.
    remember_->setChecked(quick_.quickRememberSelection());
    connect(remember_, &QCheckBox::toggled, &quick_, &QuickSelectionState::setQuickRememberSelection);
    footerRow->addWidget(remember_);
    footerRow->addStretch(1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(2);
    // Both figures start empty and are filled by refreshSelection().
    footerSize_ = Paint::label({}, Theme::Typography::bodyStrong(), Theme::ink());
    footerCount_ = Paint::label({}, Theme::Typography::caption(), Theme::muted());
    figures->addWidget(footerSize_, 0, Qt::AlignRight);
    figures->addWidget(footerCount_, 0, Qt::AlignRight);
    footerRow->addLayout(figures);
    proceed_ = new PrimaryButton("checklist", text("plan.ready"), 42);
    // Onward to the plan, which deletes nothing yet.
    Keyboard::setPrimaryControl(proceed_);
    connect(proceed_, &QAbstractButton::clicked, &quick_, &QuickSelectionState::proceedToQuickPlan);
    footerRow->addWidget(proceed_);
    return footer;
}

// Notes how far the header sits below the top of the viewport before anything moves, for
// keepAnchor() to restore. A header at 900 in the content with the bar at 700 gives 200.
void QuickCleanView::toggleGroup(GroupKind kind) {
    if (auto* header = groupHeader(kind); header && scroll_) {
        anchor_ =
            std::pair{kind, header->mapTo(scroll_->widget(), QPoint(0, 0)).y() - scroll_->verticalScrollBar()->value()};
    }
    // erase() returns how many entries it removed: 1 means the group was open and is now closed, 0
    // means it was closed and has to be inserted.
    if (!expanded_.erase(kind)) expanded_.insert(kind);
    // Posted, because the click comes from a header that the rebuild discards; the button has to
    // finish its own signal first.
    QMetaObject::invokeMethod(this, &QuickCleanView::rebuildGroups, Qt::QueuedConnection);
}

// The order of steps matters: the focus is noted while the old rows exist, then the rows are
// replaced, the tab order is mended, the focus is given to the new widget, the blank labels are
// filled and the scroll position is restored.
void QuickCleanView::rebuildGroups() {
    rebuildQueued_ = false;
    const auto visible = offeredGroups(review_.groups());
    // Only the first showing opens a group; groups that appear later (the
    // Full Disk Access top-up) start closed.
    if (!didSetInitialExpansion_) {
        // The flag is set even when there is nothing to open. If the first run finds no groups,
        // those that arrive later all start closed.
        if (!visible.empty()) expanded_ = {visible.front().kind};
        didSetInitialExpansion_ = true;
    }
    // The control the keyboard was on goes with the old rows: its new self
    // takes the focus back (a header pressed with Space stays under it).
    std::optional<GroupKind> focusedHeader;
    std::optional<Uuid> focusedItem;
    Qt::FocusReason focusReason = Qt::OtherFocusReason;
    // Focus outside the groups, for instance in the footer, is left alone, since those widgets
    // survive the rebuild.
    if (QWidget* focus = QApplication::focusWidget(); focus && groupsHost_->isAncestorOf(focus)) {
        // Carries over whether the keyboard ring was on the old control, so a mouse user doesn't
        // get one after the rebuild.
        focusReason = Keyboard::ringTarget() == focus ? Qt::TabFocusReason : Qt::MouseFocusReason;
        for (const auto& g : groupRows_) {
            if (g.header == focus || g.header->isAncestorOf(focus)) focusedHeader = g.kind;
        }
        for (const auto& r : rows_) {
            if (r.line == focus) {
                focusedItem = r.item.id;
                // The group is noted along with the item as a fallback: if the item has no row
                // afterwards, its header takes the focus.
                focusedHeader = r.group;
            }
        }
    }
    Paint::discardContent(groupsHost_);
    // Cleared together with the widgets, as the records point into the content just discarded.
    rows_.clear();
    groupRows_.clear();
    empty_ = nullptr;
    auto* column = new QVBoxLayout(groupsHost_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // groupSection() also fills groupRows_ and, for an open group, rows_. The lookups further down
    // depend on that.
    for (const auto& group : visible) column->addWidget(groupSection(group));
    if (visible.empty()) {
        auto* empty = new QWidget;
        auto* stack = new QVBoxLayout(empty);
        stack->setContentsMargins(0, 72, 0, 72);
        stack->setSpacing(10);
        stack->addWidget(new SymbolView("checkmark.seal", 30, Theme::green()), 0, Qt::AlignHCenter);
        stack->addWidget(
            Paint::label(text("quick.empty"), Theme::Typography::system(14, QFont::DemiBold), Theme::ink()), 0,
            Qt::AlignHCenter);
        stack->addWidget(Paint::label(text("quick.emptyDetail"), Theme::Typography::system(12), Theme::muted()), 0,
                         Qt::AlignHCenter);
        column->addWidget(empty);
        empty_ = empty;
    }
    orderFooterAfterGroups();
    QWidget* refocus = focusedItem ? itemLine(*focusedItem) : nullptr;
    if (refocus == nullptr && focusedHeader) refocus = groupHeader(*focusedHeader);
    if (refocus != nullptr) refocus->setFocus(focusReason);
    // New rows come with empty sums and an unticked square, so they show the real selection only
    // after this call.
    refreshSelection();
    keepAnchor();
}

// The rows are built after the footer, so the chain would visit the footer's
// controls before the groups above them: the footer goes after the last row,
// in reading order.
void QuickCleanView::orderFooterAfterGroups() {
    QWidget* last = nullptr;
    QWidget* start = window();
    int steps = 0;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // start; the step limit bounds it in any case. The last tab stop inside the groups is the one
    // kept.
    for (QWidget* w = start->nextInFocusChain(); w != nullptr && w != start && steps < 100'000;
         w = w->nextInFocusChain(), ++steps) {
        if (groupsHost_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) last = w;
    }
    // With no groups shown there is no stop to follow, and the existing order stays.
    if (last == nullptr) return;
    // setTabOrder() puts its second widget right after the first, so the pairs must run front to
    // back: each call builds on the place the previous one gave.
    QWidget::setTabOrder(last, restore_);
    QWidget::setTabOrder(restore_, remember_);
    QWidget::setTabOrder(remember_, proceed_);
}

// Does nothing unless toggleGroup() left an anchor, so a rebuild caused by changed groups doesn't
// move the page.
void QuickCleanView::keepAnchor() {
    if (!anchor_ || !scroll_) return;
    const auto [kind, wasAt] = *anchor_;
    // Used once. A kept anchor would pull the page back to an old header at some later rebuild.
    anchor_.reset();
    // The new rows take their places, and the scroll range the content's
    // new height, once the posted layout requests have run: the header is
    // found again after them.
    QTimer::singleShot(0, this, [this, kind, wasAt] {
        // Looked up by kind, not captured as a pointer: another rebuild may have replaced the
        // header by now, or the group may be gone.
        auto* header = groupHeader(kind);
        if (!header || !scroll_) return;
        // The content takes its new height now (the scroll range follows
        // its size), not at the scroll area's next layout pass.
        QWidget* content = scroll_->widget();
        content->layout()->activate();
        // Never lower than the viewport, so a short list still fills the visible area.
        content->resize(content->width(), std::max(scroll_->viewport()->height(), content->sizeHint().height()));
        const int inContent = header->mapTo(content, QPoint(0, 0)).y();
        // Puts the header back at its old distance from the top: at 650 in the new content with
        // 200 noted, the bar goes to 450. The bar limits the value to its range, so near either
        // end the header may shift; 100 - 200 gives -100 and ends at the minimum.
        scroll_->verticalScrollBar()->setValue(inContent - wasAt);
    });
}

// Builds one group's header and, if the group is open, its item rows, and records the header for
// later updates. A closed group has no item widgets at all, so itemLine() finds none of its items.
QWidget* QuickCleanView::groupSection(const ScanGroup& group) {
    const GroupKind kind = group.kind;
    const bool open = expanded_.contains(kind);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new RowButton(Theme::surface());
    header->setObjectName(QStringLiteral("groupHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(28, 10, 28, 10);
    row->setSpacing(12);
    row->addWidget(new IconBox(std::string(icon(kind)), Theme::color(iconColor(kind)),
                               Theme::color(iconBackground(kind)), 30, 14, 8),
                   0, Qt::AlignTop);
    auto* name =
        Paint::label(Paint::qs(tessary::title(kind)), Theme::Typography::system(14, QFont::Bold), Theme::ink());
    name->setObjectName(QStringLiteral("groupTitle"));
    row->addWidget(name, 0, Qt::AlignVCenter);
    // Only the kind is known at this point; the summary, count and header pointers follow below.
    GroupRow g{kind};
    g.summary = Paint::label({}, Theme::Typography::system(12), Theme::muted());
    row->addWidget(g.summary, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(8);
    g.count = Paint::label({}, Theme::Typography::system(11, QFont::Medium), Theme::muted());
    g.count->setObjectName(QStringLiteral("groupCount"));
    row->addWidget(g.count, 0, Qt::AlignVCenter);
    auto* chevron = new SymbolView(open ? "chevron.up" : "chevron.down", 11, Theme::faint());
    chevron->setFrameWidth(18);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    header->sealChildren();
    g.header = header;
    connect(header, &QAbstractButton::clicked, this, [this, kind] { toggleGroup(kind); });
    column->addWidget(header);
    // Stores a copy, so it has to come after all the pointers in g are set.
    groupRows_.push_back(g);
    if (open) {
        for (const auto& item : group.items) column->addWidget(itemRow(item, kind));
    }
    column->addWidget(new RuleLine(Theme::line()));
    return box;
}

// The row has two parts: a button line that toggles the item, and under it the path with its own
// controls. Keeping them apart means that a click on a path control doesn't change the selection.
QWidget* QuickCleanView::itemRow(const ScanItem& item, GroupKind kind) {
    auto* box = new ItemRowWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(28, 10, 28, 10);
    column->setSpacing(6);

    auto* line = new RowButton;
    line->setObjectName(QStringLiteral("itemLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // A placeholder; refreshSelection() picks the symbol and colour through the pointer stored in
    // rows_.
    auto* check = new SymbolView("square", 16, Theme::faint());
    check->setFrameWidth(18);
    row->addWidget(check, 0, Qt::AlignTop);
    row->addLayout(itemTexts(item), 1);
    row->addWidget(statusLabel(item), 0, Qt::AlignTop);
    auto* size =
        Paint::label(Paint::qs(formatBytes(item.size)), Theme::Typography::system(12, QFont::DemiBold), Theme::ink());
    // A fixed width lines the sizes up in one column across all rows.
    size->setFixedWidth(74);
    size->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(size, 0, Qt::AlignTop);
    line->sealChildren();
    line->setAccessibleName(Paint::qs(item.name));
    // The handler keeps its own copy of the item. The mark isn't changed here: it follows when the
    // state reports the new selection, so it can't run ahead of it.
    connect(line, &QAbstractButton::clicked, this, [this, item, kind] { quick_.toggleQuickItem(item, kind); });
    column->addWidget(line);

    const auto all = pathsOf(item);
    column->addLayout(pathsRow(item, all));

    const QStringList tildes = tildePaths(all);
    // For a read-only item the tooltip opens with the never-touch text in place of its
    // description; the paths follow in both cases.
    QStringList tip{item.readOnly ? text("uninstall.neverTouch") : Paint::qs(item.detail)};
    tip << tildes;
    box->setToolTip(tip.join('\n'));
    box->onContextMenu = [this, all, tildes](QContextMenuEvent* event) {
        QMenu menu;
        // The first entry reveals all paths in one go. Separate entries follow only when there is
        // more than one, since for a single path they would repeat it.
        menu.addAction(text("common.revealInFinder"), this, [this, all] { reveal(all); });
        if (all.size() > 1) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                const auto p = all[i];
                menu.addAction(tildes[static_cast<int>(i)], this, [this, p] { reveal({p}); });
            }
        }
        menu.exec(event->globalPos());
    };
    // Hands the row to refreshSelection() and to the focus lookup, which find it by item id.
    rows_.push_back({item, kind, check, line});
    return box;
}

// The item's path, a menu of its other paths when it has more, and reveal.
QHBoxLayout* QuickCleanView::pathsRow(const ScanItem& item, const std::vector<std::filesystem::path>& all) {
    auto* paths = new QHBoxLayout;
    paths->setContentsMargins(28, 0, 0, 0);
    paths->setSpacing(10);
    auto* path = new ElidedLabel(Paint::qs(tildePath(item.url.path)), Theme::Typography::path(), Theme::muted());
    path->setToolTip(Paint::qs(item.url.path.string()));
    paths->addWidget(path, 1);
    // The button's number counts only the extra paths, while its menu and tooltip list the main
    // one too: an item with two extra paths shows +2 and has three entries.
    if (!item.extraURLs.empty()) {
        const QStringList tildes = tildePaths(all);
        auto* more = new QToolButton;
        more->setAutoRaise(true);
        more->setText(QStringLiteral("+%1").arg(item.extraURLs.size()));
        more->setFont(Theme::Typography::system(11));
        more->setPopupMode(QToolButton::InstantPopup);
        more->setToolTip(tildes.join('\n'));
        more->setAccessibleName(text("common.revealInFinder") + QStringLiteral(" \u00B7 ") +
                                QString::number(all.size()) + QStringLiteral(" \u00B7 ") + Paint::qs(item.name));
        // Given the button as parent, because setMenu() doesn't take ownership; this way the menu
        // goes when the row does.
        auto* menu = new QMenu(more);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto p = all[i];
            menu->addAction(tildes[static_cast<int>(i)], this, [this, p] { reveal({p}); });
        }
        more->setMenu(menu);
        paths->addWidget(more);
    }
    auto* revealButton = new SymbolTextButton("folder", text("common.revealInFinder"),
                                              Theme::Typography::system(11, QFont::Medium), Theme::blue());
    revealButton->setToolTip(text("common.revealInFinder"));
    const auto main = item.url.path;
    // Reveals the main path only. The others are reached through the menu beside it or the row's
    // context menu.
    connect(revealButton, &QAbstractButton::clicked, this, [this, main] { reveal({main}); });
    paths->addWidget(revealButton);
    return paths;
}

void QuickCleanView::reveal(const std::vector<std::filesystem::path>& paths) { navigation_.revealInFinder(paths); }

// Rewrites texts, marks and the proceed button in place without replacing a widget, so a toggle
// leaves focus and scroll position alone. The rows supply the widgets, while every selection
// answer comes from quick_.
void QuickCleanView::refreshSelection() {
    std::int64_t quickTotal = 0;
    // Sums all quick items, selected or not: the title says what was found, the footer what is
    // chosen.
    for (const auto& item : quick_.quickItems()) quickTotal += item.size;
    title_->setText(Paint::qs(L("quick.found", formatBytes(quickTotal))));
    for (auto& r : rows_) {
        // A read-only item is shown with a lock and as unselected, without asking the state.
        const bool selected = !r.item.readOnly && quick_.isQuickItemSelected(r.item, r.group);
        r.check->setName(r.item.readOnly ? "lock.fill" : selected ? "checkmark.square.fill" : "square");
        r.check->setColor(selected ? Theme::blue() : Theme::faint());
        r.line->setAccessibleDescription((selected ? text("quick.checked") : text("quick.unchecked")) +
                                         QStringLiteral(" \u00B7 ") + text(statusFor(r.item).key) +
                                         QStringLiteral(" \u00B7 ") + Paint::qs(formatBytes(r.item.size)));
    }
    const auto visible = offeredGroups(review_.groups());
    for (auto& g : groupRows_) {
        const auto it = std::ranges::find_if(visible, [&](const ScanGroup& v) { return v.kind == g.kind; });
        // The headers can lag behind the review while a rebuild is still queued. One whose group
        // has gone keeps its old texts until then.
        if (it == visible.end()) continue;
        std::int64_t selectable = 0, selected = 0, selectedSize = 0;
        for (const auto& item : it->items) {
            // Eligible and selected items are counted separately. With three items, two of them
            // eligible and one of those selected at 300 bytes, the header gets 1 of 2 and a
            // selected size of 300.
            if (Catalog::isEligible(item, g.kind)) ++selectable;
            if (quick_.isQuickItemSelected(item, g.kind)) {
                ++selected;
                selectedSize += item.size;
            }
        }
        g.summary->setText(Paint::qs(L("quick.groupSummary", formatBytes(it->totalSize()), formatBytes(selectedSize))));
        // A group without a single eligible item shows the keep text, as a count of 0 of 0 would
        // tell nothing.
        g.count->setText(selectable > 0 ? Paint::qs(L("quick.selectionCount", selected, selectable))
                                        : text("folder.keep"));
    }
    footerSize_->setText(Paint::qs(formatBytes(quick_.quickSelectedSize())));
    footerCount_->setText(
        Paint::qs(L("quick.selectionCount", quick_.quickSelectedCount(), quick_.quickSelectableCount())));
    // Goes by the items, not by their size, so the way to the plan opens with the first selected
    // item.
    proceed_->setEnabled(!quick_.quickSelectedItems().empty());
}

// Returns null when no header of that kind is shown, which callers have to check.
QWidget* QuickCleanView::groupHeader(GroupKind kind) const {
    const auto it = std::ranges::find_if(groupRows_, [kind](const GroupRow& g) { return g.kind == kind; });
    return it == groupRows_.end() ? nullptr : it->header;
}

QStringList QuickCleanView::groupTitles() const {
    QStringList out;
    for (auto* l : groupsHost_->findChildren<QLabel*>(QStringLiteral("groupTitle"))) out << l->text();
    return out;
}

QStringList QuickCleanView::groupCounts() const {
    QStringList out;
    for (const auto& g : groupRows_) out << g.count->text();
    return out;
}

// Counts rows that exist, so the items of closed groups aren't included.
int QuickCleanView::itemRowCount() const { return static_cast<int>(rows_.size()); }
QString QuickCleanView::titleText() const { return title_->text(); }
QString QuickCleanView::footerSizeText() const { return footerSize_->text(); }
QString QuickCleanView::footerCountText() const { return footerCount_->text(); }

// Null when the item has no row, either because its group is closed or because it is no longer
// offered. rebuildGroups() then turns to the group's header.
QWidget* QuickCleanView::itemLine(const Uuid& id) const {
    for (const auto& r : rows_) {
        if (r.item.id == id) return r.line;
    }
    return nullptr;
}

}  // namespace tessary

#include "moc_QuickCleanView.cpp"
