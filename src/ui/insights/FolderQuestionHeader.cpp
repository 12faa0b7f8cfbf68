/*
 * Draws the card for the folders in question and keeps two popovers in step with the view state.
 * Conversation and report changes are folded into one deferred rebuild, which looks up the focused
 * folders anew, replaces the whole body widget and ends by syncing the popovers. The picker and
 * scope buttons don't open anything themselves: they set a flag on the view state, and its change
 * signal leads to the sync that opens or hides. The popovers hang from buttons inside the body,
 * which die with it and are therefore held by QPointer.
 */
#include "ui/insights/FolderQuestionHeader.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>

#include "app/disk/ReviewState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/FormatBytes.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/DeepDirectoryPicker.h"
#include "ui/insights/DeepReportModel.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/Popover.h"
#include "ui/insights/ReportButton.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
namespace Type = Theme::Typography;

// Shared by the picker and the open button, so the card's one control keeps its shape when the
// focus goes from no folder to some.
ReportButton::Look outlinedLook() {
    return {.fill = Theme::white(),
            .border = Theme::border(),
            .text = Theme::blueDeep(),
            .font = Type::bodyStrong(),
            .radius = 8,
            .height = 38,
            .padding = 12};
}

QWidget* scopeList(const std::vector<ScanItem>& folders) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("deep.folderScopeList"));
    w->setFixedWidth(480);
    auto* c = column(w, 14, {18, 18, 18, 18});
    c->addWidget(Paint::label(text("deep.folder.current"), Type::sectionTitle(), Theme::ink()));
    auto* page = new QWidget;
    auto* rows = column(page, 14);
    for (const auto& item : folders) {
        auto* r = row(10);
        r->addWidget(new SymbolView("folder", 16, Theme::blue()), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(selectable(qs(item.name), Type::bodyStrong(), Theme::ink(), true));
        texts->addWidget(selectable(qs(tildePath(item.url.path)), Type::path(), Theme::muted(), true));
        r->addLayout(texts, 1);
        r->addWidget(Paint::label(qs(formatBytes(item.size)), Type::secondary(), Theme::muted()), 0, Qt::AlignTop);
        rows->addLayout(r);
    }
    // Takes up spare height when the page is taller than its rows, which would otherwise be spread
    // apart.
    rows->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(page);
    scroll->setMaximumHeight(320);
    // Measured after the rows are in, since the hint depends on them. A page 200 high gives a
    // minimum of 200; one of 900 gives 320, and the rest is reached by scrolling.
    scroll->setMinimumHeight(std::min(320, page->sizeHint().height()));
    c->addWidget(scroll);
    return w;
}

}  // namespace

FolderQuestionHeader::FolderQuestionHeader(DeepReportViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("analysis-top"));
    column(this, 0);
    InsightsStates& states = view_.states();
    connect(&states, &InsightsStates::conversationChanged, this, &FolderQuestionHeader::schedule);
    connect(&states, &InsightsStates::reportChanged, this, &FolderQuestionHeader::schedule);
    connect(&states, &InsightsStates::tabChanged, this, &FolderQuestionHeader::syncPopovers);
    connect(&view_, &DeepReportViewState::directoryPickerChanged, this, &FolderQuestionHeader::syncPopovers);
    connect(&view_, &DeepReportViewState::folderScopeChanged, this, &FolderQuestionHeader::syncPopovers);
    rebuild();
}

// The callbacks given to the popovers capture this header, so open ones are dismissed before it
// goes. Either pointer may be null: never opened, or cleared by QPointer when its popover was
// deleted.
FolderQuestionHeader::~FolderQuestionHeader() {
    for (auto* p : {pickerPopover_.data(), scopePopover_.data()}) {
        if (p) p->dismissSilently();
    }
}

// The first signal in a turn of the event loop sets the flag and arms the zero timer; later ones
// return at once, so a burst costs one rebuild. The timer has this object as its context and
// doesn't fire after its destruction.
void FolderQuestionHeader::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &FolderQuestionHeader::flush);
}

// A direct call does the waiting rebuild now; the timer then finds the flag cleared and does
// nothing. Without a scheduled rebuild the call has no effect.
void FolderQuestionHeader::flush() {
    if (!scheduled_) return;
    scheduled_ = false;
    rebuild();
}

// Reads the accessible name, which holds the whole title, because the label's own text may be cut
// in the middle.
QString FolderQuestionHeader::titleText() const {
    auto* title = body_ ? body_->findChild<QLabel*>(QStringLiteral("deep.folder.title")) : nullptr;
    return title ? title->accessibleName() : QString();
}

void FolderQuestionHeader::rebuild() {
    InsightsStates& states = view_.states();
    const auto folders =
        DeepReportModel::focusedFolders(states.review().deepKnownItems(), states.followUp().deepQuestionFocusIDs());
    const std::size_t count = folders.size();

    // The old body lives until control is back in the event loop, so a handler still running on
    // one of its buttons stays valid. Hiding it now takes it off the screen and out of the
    // layout's reckoning until then.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* r = row(12, {14, 14, 14, 14});
    body_->setLayout(r);
    r->addWidget(new IconBox("folder.fill", Theme::blue(), Theme::iconBoxBlue(), 36, 18, 9));
    r->addLayout(titles(folders), 1);
    if (count >= 1) {
        auto* size = Paint::label(qs(formatBytes(DeepReportModel::totalSize(folders))),
                                  Type::monospacedDigits(Type::value()), Theme::ink());
        size->setObjectName(QStringLiteral("deep.folder.size"));
        r->addWidget(size);
    }
    // No folder gives the picker, one folder a button that opens it directly, three folders a
    // button with a menu of three entries.
    r->addWidget(count == 0 ? pickerButton() : openButton(folders));
    // A child added to a parent already on screen stays hidden until it is shown. This has to come
    // before the sync, which opens popovers only from a visible anchor.
    body_->show();
    syncPopovers();
}

// The folders' names (or the call to choose one), and below them the one
// folder's path or the way to the list of several.
QVBoxLayout* FolderQuestionHeader::titles(const std::vector<ScanItem>& folders) {
    const std::size_t count = folders.size();
    const QString names = qs(DeepReportModel::joinedNames(folders));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    const QString titleText = count == 0 ? text("deep.folder.chooseTitle") : names;
    auto* title = middleElided(titleText, Type::sectionTitle(), Theme::ink());
    title->setObjectName(QStringLiteral("deep.folder.title"));
    // The label may be shortened, so the tooltip carries all the names; with no names it repeats
    // the call to choose.
    title->setToolTip(names.isEmpty() ? titleText : names);
    title->setAccessibleName(titleText);
    texts->addWidget(title);
    if (count == 1) {
        auto* path = middleElided(qs(tildePath(folders.front().url.path)), Type::path(), Theme::muted());
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(path);
    } else if (count >= 2) {
        auto* scope = new ReportButton(countText("deep.chat.targets", static_cast<std::int64_t>(count)) +
                                           QStringLiteral(" \u00B7 ") + text("deep.nav.viewDirectories"),
                                       std::nullopt, "chevron.down",
                                       {.fill = Qt::transparent,
                                        .text = Theme::blueDeep(),
                                        .font = Type::secondary(),
                                        .height = 20,
                                        .padding = 0,
                                        .iconSize = 11});
        scope->setObjectName(QStringLiteral("deep.folder.scope"));
        connect(scope, &QAbstractButton::clicked, this, [this] { view_.setShowingFolderScope(true); });
        // Set only for two or more folders. Otherwise the pointer still names the button of the
        // old body and turns null when that body is deleted.
        scopeAnchor_ = scope;
        auto* holder = row(0);
        holder->addWidget(scope);
        holder->addStretch();
        texts->addLayout(holder);
    }
    return texts;
}

// Opens the folder picker; idle while a question is being answered.
QWidget* FolderQuestionHeader::pickerButton() {
    auto* picker = new ReportButton(text("deep.folder.choose"), "folder.badge.plus", std::nullopt, outlinedLook());
    picker->setObjectName(QStringLiteral("deep.folder.pickerButton"));
    // Read once, when the button is made; a later change of the pending flag arrives as
    // conversationChanged and brings a new button.
    picker->setEnabled(!view_.states().followUp().deepFollowUpPending());
    connect(picker, &QAbstractButton::clicked, this, [this] { view_.setShowingDirectoryPicker(true); });
    pickerAnchor_ = picker;
    return picker;
}

// Opens the folder in the file manager; for several, a menu of them.
QWidget* FolderQuestionHeader::openButton(const std::vector<ScanItem>& folders) {
    auto* open = new ReportButton(text("deep.folder.openInFinder"), "folder", std::nullopt, outlinedLook());
    open->setObjectName(QStringLiteral("deep.openInFinder"));
    if (folders.size() == 1) {
        open->setToolTip(qs(tildePath(folders.front().url.path)));
        // The path is copied into the handler, because the vector of folders belongs to the
        // rebuild and is gone by the time of a click.
        connect(open, &QAbstractButton::clicked, this,
                [this, path = folders.front().url.path] { view_.states().navigation().openDirectoryInFinder(path); });
    } else {
        // Owned by the button, so the menu goes with the old body at the next rebuild.
        auto* menu = new QMenu(open);
        menu->setObjectName(QStringLiteral("deep.openInFinder.menu"));
        for (const auto& item : folders) {
            auto* action = menu->addAction(qs(item.name));
            action->setToolTip(qs(tildePath(item.url.path)));
            connect(action, &QAction::triggered, this,
                    [this, path = item.url.path] { view_.states().navigation().openDirectoryInFinder(path); });
        }
        // popup returns at once instead of running its own event loop, and the point (0, height)
        // puts the menu right below the button's left edge.
        connect(open, &QAbstractButton::clicked, menu,
                [menu, open] { menu->popup(open->mapToGlobal(QPoint(0, open->height()))); });
    }
    return open;
}

// Brings each popover in line with its flag and can be called repeatedly: one that is open and
// wanted is left alone, and one no longer wanted is hidden. When the anchor is absent or not
// visible, the flag stays set and a later sync can still open it.
void FolderQuestionHeader::syncPopovers() {
    InsightsStates& states = view_.states();
    // This header belongs to the analysis tab: its picker shows only there.
    const bool wantPicker = view_.showingDirectoryPicker() && states.navigation().deepShowingAnalysis();
    // isVisible is false while an ancestor is hidden, so the sync run from the constructor opens
    // nothing.
    if (wantPicker && !pickerPopover_ && pickerAnchor_ && pickerAnchor_->isVisible()) {
        auto* picker = new DeepDirectoryPicker(states, [this](const ScanItem& item) { view_.askAbout(item); });
        // The callback clears the flag only while the analysis tab is showing. A picker hidden by
        // a switch of tab thus keeps its flag and is wanted again on return.
        pickerPopover_ = Popover::open(pickerAnchor_, picker, [this] {
            if (view_.states().navigation().deepShowingAnalysis()) view_.setShowingDirectoryPicker(false);
        });
    } else if (!wantPicker && pickerPopover_) {
        pickerPopover_->hide();
    }
    const bool wantScope = view_.showingFolderScope();
    if (wantScope && !scopePopover_ && scopeAnchor_ && scopeAnchor_->isVisible()) {
        // The list is filled when it opens; later syncs leave an open one with the folders it
        // started with.
        const auto folders =
            DeepReportModel::focusedFolders(states.review().deepKnownItems(), states.followUp().deepQuestionFocusIDs());
        scopePopover_ = Popover::open(scopeAnchor_, scopeList(folders), [this] { view_.setShowingFolderScope(false); });
    } else if (!wantScope && scopePopover_) {
        scopePopover_->hide();
    }
}

void FolderQuestionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::roundedRect(p, QRectF(rect()), 10, Theme::surface());
}

}  // namespace tessary

#include "moc_FolderQuestionHeader.cpp"
