/*
 * Builds the last page before a cleanup in one of three kinds (quick, deep or questions) out of
 * what the state objects hold at that moment. Their change signals meet in queueRebuild(), which
 * folds a burst into a single posted rebuild(); that drops the whole content and makes the header,
 * the list, the warning and the buttons anew. The kind isn't stored: kind() works it out on each
 * call, and the size, count and clean checks branch on it. The buttons change nothing here
 * themselves but call the states, whose signals bring the page up to date.
 */
#include "ui/disk/PlanView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/disk/CleanState.h"
#include "app/disk/QuickSelectionState.h"
#include "app/disk/ReviewState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "core/apps/AppContainerContents.h"
#include "core/i18n/Localization.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "ui/components/IconBox.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/SymbolView.h"
#include "ui/components/UiText.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// A path can be long and is often wanted elsewhere, so its text can be selected with the mouse.
QLabel* pathLine(const FileUrl& url) {
    auto* label = Paint::label(Paint::qs(tildePath(url.path)), Theme::Typography::path(), Theme::muted(), true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Goes by the item's path and the home folder alone; its cost and group play no part. Both row
// builders use the answer to add the line about container contents.
bool isContainerRoot(const ScanItem& item) {
    return AppContainerContents::isContainerRoot(item.url.path, homeFolder());
}

}  // namespace

// Quick mode wins whatever the deep list holds. In any other mode the deep list decides: with
// three deep items the plan is deep, with none it falls back to the confirmed question cards.
PlanView::Kind PlanView::kindFor(CleanMode mode, bool deepItemsEmpty) {
    if (mode == CleanMode::quick) return Kind::quick;
    return deepItemsEmpty ? Kind::questions : Kind::deep;
}

// The states are kept as references, so they must outlive the view. Its signal connections use the
// view as receiver and end with it.
PlanView::PlanView(NavigationState& navigation, ReviewState& review, QuickSelectionState& quick,
                   FollowUpState& followUp, CleanState& clean, QWidget* parent)
    : QWidget(parent), navigation_(navigation), review_(review), quick_(quick), followUp_(followUp), clean_(clean) {
    Paint::background(this, Theme::white());
    // The group list matters even to a quick plan, since quickPlanRow() takes a row's icon and
    // colours from the group that holds the item.
    connect(&review_, &ReviewState::groupsChanged, this, &PlanView::queueRebuild);
    connect(&review_, &ReviewState::selectionChanged, this, &PlanView::queueRebuild);
    connect(&quick_, &QuickSelectionState::quickReviewChanged, this, &PlanView::queueRebuild);
    connect(&quick_, &QuickSelectionState::selectionChanged, this, &PlanView::queueRebuild);
    connect(&review_, &ReviewState::questionsChanged, this, &PlanView::queueRebuild);
    connect(&followUp_, &FollowUpState::conversationChanged, this, &PlanView::queueRebuild);
    connect(&navigation_, &NavigationState::cleanModeChanged, this, &PlanView::queueRebuild);
    // Called directly, not queued, so that startButton(), backButton() and rowCount() already have
    // an answer when the constructor returns.
    rebuild();
}

// Asks whether there are deep items at all, not whether any is planned. Taking the last one out of
// the plan therefore keeps the deep kind as long as deepItems() still has entries. The result can
// change between a state's signal and the queued rebuild, while the old widgets still stand.
PlanView::Kind PlanView::kind() const { return kindFor(navigation_.cleanMode(), review_.deepItems().empty()); }

// The deep and questions kinds share deepPlannedItems(). A quick plan without a review gives an
// empty list, so callers need no check of their own.
std::vector<ScanItem> PlanView::planItems() const {
    if (kind() == Kind::quick) return quick_.quickReview() ? quick_.quickReview()->items : std::vector<ScanItem>{};
    return review_.deepPlannedItems();
}

// Follows the same split as planItems(): the quick review's own size, or 0 without a review, and
// confirmedSize() for both other kinds.
std::int64_t PlanView::planSize() const {
    if (kind() == Kind::quick) return quick_.quickReview() ? quick_.quickReview()->size() : 0;
    return review_.confirmedSize();
}

// The unit depends on the kind. Quick and deep plans count items, a questions plan counts
// confirmed cards: two cards covering thirty files give 2, not 30. executePanel() adds one row per
// counted unit, so this figure and the list agree.
std::int64_t PlanView::planCount() const {
    switch (kind()) {
        case Kind::quick:
            return quick_.quickReview() ? static_cast<std::int64_t>(quick_.quickReview()->items.size()) : 0;
        case Kind::deep:
            return static_cast<std::int64_t>(review_.deepPlannedItems().size());
        case Kind::questions:
            break;
    }
    return static_cast<std::int64_t>(review_.confirmedQuestions().size());
}

// A questions plan is judged by its planned items, not by its cards, so a planCount() above zero
// isn't enough to enable the start button.
bool PlanView::canClean() const {
    switch (kind()) {
        case Kind::quick:
            return quick_.canCleanQuickPlan();
        case Kind::deep:
            return review_.canCleanDeepPlan();
        case Kind::questions:
            break;
    }
    return !review_.deepPlannedItems().empty();
}

// One item with an adminCleanup is enough. deletionWarning() asks this to decide whether the
// administrator line is needed.
bool PlanView::plansAdminItems() const {
    const auto items = planItems();
    return std::ranges::any_of(items, [](const ScanItem& i) { return i.adminCleanup.has_value(); });
}

// Only a deep plan waits for the AI; follow-up work still running never holds back a quick or
// questions plan. While this is true, actions() shows the wait and keeps the start button
// disabled.
bool PlanView::pending() const {
    return kind() == Kind::deep && (followUp_.deepFollowUpPending() || followUp_.deepInspectionPending());
}

// Records the view on the first show event only. viewedOnce_ is never reset, so hiding and showing
// the same object again sends nothing more; a newly created view starts afresh.
void PlanView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (viewedOnce_) return;
    viewedOnce_ = true;
    const Kind k = kind();
    const std::int64_t size = planSize();
    // The confirmed count means items in a quick plan but question cards in both other kinds, deep
    // included. The excluded count likewise switches between kept quick items and items left out
    // of confirmed cards. The event carries counts and byte figures, with no names or paths.
    AnalyticsTracker::shared().track(
        AnalyticsEvent::planViewed,
        {{"confirmed_count",
          k == Kind::quick ? planCount() : static_cast<std::int64_t>(review_.confirmedQuestions().size())},
         {"skipped_count", static_cast<std::int64_t>(review_.skippedQuestions().size())},
         {"excluded_count", static_cast<std::int64_t>(k == Kind::quick ? quick_.quickKeptItems().size()
                                                                       : review_.excludedFromConfirmed().size())},
         {"confirmed_bytes", size},
         {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(size))}});
}

// One user action can set off several of the connected signals, and the flag lets only the first
// of them post a rebuild. Posting also matters for clicks inside a row: the button's handler can
// return before the rebuild discards the row it sits in.
void PlanView::queueRebuild() {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(this, &PlanView::rebuild, Qt::QueuedConnection);
}

void PlanView::rebuild() {
    // Cleared before the work starts, so that a change signalled while the page is being built
    // posts another rebuild and isn't lost.
    rebuildQueued_ = false;
    Paint::discardContent(this);
    // Both pointers refer to widgets of the discarded content; they stay null until actions() sets
    // them again.
    start_ = nullptr;
    back_ = nullptr;
    // A widget can hold only one layout, so the old one must be gone before this line.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 28, 36, 24);
    column->setSpacing(18);
    column->addWidget(header());
    // The list is the one part with a stretch factor: it takes all spare height, and the warning
    // and buttons stay at the bottom.
    column->addWidget(executePanel(), 1);
    column->addWidget(deletionWarning());
    column->addWidget(actions());
}

// Only the deep kind has its own title and subtitle; a questions plan shares the quick plan's
// texts. Size and count come from planSize() and planCount(), so the number beside the size means
// cards in a questions plan and items otherwise.
QWidget* PlanView::header() {
    const bool deep = kind() == Kind::deep;
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new IconBox("checklist", Theme::blue(), Theme::iconBoxBlue(), 48, 20, 14));
    row->addSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        Paint::label(text(deep ? "deep.ui.planTitle" : "plan.ready"), Theme::Typography::pageTitle(), Theme::ink()));
    texts->addWidget(Paint::label(text(deep ? "deep.ui.planSubtitle" : "plan.readySub"), Theme::Typography::secondary(),
                                  Theme::muted(), true));
    row->addLayout(texts, 1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(4);
    auto* size = Paint::label(Paint::qs(formatBytes(planSize())),
                              Theme::Typography::monospacedDigits(Theme::Typography::metric()), Theme::ink());
    size->setObjectName(QStringLiteral("planSize"));
    figures->addWidget(size, 0, Qt::AlignRight);
    figures->addWidget(Paint::label(text("plan.freeable") + QStringLiteral("  \u00B7  ") +
                                        Paint::qs(LP("home.stat.itemsCount", planCount())),
                                    Theme::Typography::caption(), Theme::muted()),
                       0, Qt::AlignRight);
    row->addLayout(figures);
    return box;
}

// The caption row stays outside the scroll area, so it remains in view while the list moves under
// it.
QWidget* PlanView::executePanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new RuleLine(Theme::line()));
    auto* head = new QWidget;
    Paint::background(head, Theme::surface());
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(16, 12, 16, 12);
    headRow->addWidget(Paint::label(text("plan.willClean"), Theme::Typography::bodyStrong(), Theme::ink()));
    headRow->addStretch(1);
    headRow->addWidget(Paint::label(text("confirm.size"), Theme::Typography::caption(), Theme::muted()));
    column->addWidget(head);
    column->addWidget(new RuleLine(Theme::line()));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    Paint::background(list, Theme::white());
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 4);
    rows->setSpacing(0);
    // Each case walks the same source that planCount() counts. A change to one must be made in the
    // other, or the header's number and the rows drift apart.
    switch (kind()) {
        case Kind::quick:
            if (quick_.quickReview()) {
                for (const auto& item : quick_.quickReview()->items) rows->addWidget(quickPlanRow(item));
            }
            break;
        case Kind::deep:
            for (const auto& item : review_.deepPlannedItems()) rows->addWidget(deepPlanRow(item));
            break;
        case Kind::questions:
            // The question pointers are used only while the row is built. No connection captures
            // one, so they need not live beyond this loop.
            for (const DecisionQuestion* q : review_.confirmedQuestions()) {
                auto* row = new QWidget;
                row->setObjectName(QStringLiteral("planRow"));
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(18, 13, 18, 13);
                line->setSpacing(12);
                line->addWidget(
                    new IconBox(q->icon, Theme::color(q->iconColor), Theme::color(q->iconBackground), 34, 14, 9));
                auto* texts = new QVBoxLayout;
                texts->setSpacing(2);
                texts->addWidget(
                    Paint::label(Paint::qs(q->planTitle()), Theme::Typography::bodyStrong(), Theme::slate()));
                const auto selected = review_.selectedItems(*q).size();
                // A card that is only partly selected says so, and a full one shows its kind's
                // usual subtitle. With 3 of 5 items selected the line gives 3 and 5; with 5 of 5
                // the test is false and planSubtitle() is used.
                const QString detail =
                    selected < q->items.size()
                        ? Paint::qs(L("confirm.selected", std::to_string(selected), std::to_string(q->items.size())))
                        : Paint::qs(planSubtitle(q->kind));
                texts->addWidget(Paint::label(detail, Theme::Typography::secondary(), Theme::faint(), true));
                line->addLayout(texts, 1);
                line->addWidget(Paint::label(Paint::qs(formatBytes(review_.selectedSize(*q))),
                                             Theme::Typography::bodyStrong(), Theme::ink()));
                rows->addWidget(row);
                rows->addWidget(new RuleLine(Theme::divider()));
            }
            break;
    }
    if (planCount() == 0) {
        auto* none = Paint::label(text("plan.nothingSelected"), Theme::Typography::secondary(), Theme::faint());
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 30, 0, 30);
        rows->addWidget(none);
    }
    // Takes up the height left over when the list is shorter than the viewport, so the rows stay
    // together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return panel;
}

QWidget* PlanView::quickPlanRow(const ScanItem& item) {
    // The item is looked up by id among the review's groups to find its kind, and the first group
    // that holds it wins. If none does, the kind stays empty and the row gets a plain blue folder
    // icon.
    std::optional<GroupKind> kind;
    for (const auto& group : review_.groups()) {
        if (std::ranges::any_of(group.items, [&](const ScanItem& i) { return i.id == item.id; })) {
            kind = group.kind;
            break;
        }
    }
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("planRow"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(16, 18, 16, 18);
    line->setSpacing(14);
    line->addWidget(kind ? new IconBox(std::string(icon(*kind)), Theme::color(iconColor(*kind)),
                                       Theme::color(iconBackground(*kind)), 36, 16, 8)
                         : new IconBox("folder", Theme::blue(), Theme::iconBoxBlue(), 36, 16, 8),
                    0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(Paint::label(Paint::qs(item.name), Theme::Typography::bodyStrong(), Theme::ink(), true));
    if (!item.detail.empty()) {
        texts->addWidget(Paint::label(Paint::qs(item.detail), Theme::Typography::secondary(), Theme::muted(), true));
    }
    if (isContainerRoot(item)) {
        texts->addWidget(Paint::label(text("cleanup.method.containerContents"), Theme::Typography::secondary(),
                                      Theme::muted(), true));
    }
    // An item can stand for several places on disk. Each is listed, so the row names every path
    // the item carries.
    texts->addWidget(pathLine(item.url));
    for (const auto& extra : item.extraURLs) texts->addWidget(pathLine(extra));
    line->addLayout(texts, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(Paint::label(Paint::qs(formatBytes(item.size)),
                                  Theme::Typography::monospacedDigits(Theme::Typography::bodyStrong()), Theme::ink()),
                     0, Qt::AlignRight);
    auto* reveal = new SymbolTextButton("folder", {}, Theme::Typography::system(15), Theme::blueDeep());
    reveal->setFixedSize(30, 30);
    reveal->setToolTip(text("common.revealInFinder"));
    // The button has a symbol and no text, so the tooltip also serves as its name for screen
    // readers.
    reveal->setAccessibleName(reveal->toolTip());
    // The paths are copied for the click handler, which runs long after this call, when the item
    // reference may no longer be good. All of them are revealed together, the main path first.
    std::vector<std::filesystem::path> paths{item.url.path};
    for (const auto& extra : item.extraURLs) paths.push_back(extra.path);
    connect(reveal, &QAbstractButton::clicked, &navigation_, [this, paths] { navigation_.revealInFinder(paths); });
    right->addWidget(reveal, 0, Qt::AlignRight);
    right->addStretch(1);
    line->addLayout(right);
    outer->addLayout(line);
    outer->addWidget(new RuleLine(Theme::line()));
    return row;
}

// A verdict, where the review has one, replaces the item's name with its identity and may add a
// cost line. Without one the row falls back to the item's own name.
QWidget* PlanView::deepPlanRow(const ScanItem& item) {
    const auto verdict = review_.deepVerdict(item);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("planRow"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->addWidget(Paint::label(Paint::qs(verdict ? verdict->identity : item.name), Theme::Typography::bodyStrong(),
                                Theme::ink(), true),
                   1);
    top->addWidget(Paint::label(Paint::qs(formatBytes(item.size)),
                                Theme::Typography::monospacedDigits(Theme::Typography::body()), Theme::ink()),
                   0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(pathLine(item.url));
    if (isContainerRoot(item)) {
        column->addWidget(Paint::label(text("cleanup.method.containerContents"), Theme::Typography::secondary(),
                                       Theme::muted(), true));
    }
    if (verdict && !verdict->cost.empty()) {
        column->addWidget(Paint::label(Paint::qs(verdict->cost), Theme::Typography::body(), Theme::amberDark(), true));
    }
    // An unavailable item keeps its row and gets a note; this builder doesn't leave it out.
    if (review_.isDeepPlanItemUnavailable(item)) {
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        note->addWidget(new SymbolView("exclamationmark.circle", 13, Theme::amberDark()), 0, Qt::AlignTop);
        note->addWidget(
            Paint::label(text("deep.chat.actionUnavailable"), Theme::Typography::secondary(), Theme::amberDark(), true),
            1);
        column->addLayout(note);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(18);
    const QFont& f = Theme::Typography::secondaryStrong();
    auto* reveal = new SymbolTextButton("folder", text("common.revealInFinder"), f, Theme::blueDeep());
    const std::filesystem::path path = item.url.path;
    connect(reveal, &QAbstractButton::clicked, &navigation_, [this, path] { navigation_.revealInFinder({path}); });
    buttons->addWidget(reveal);
    auto* ask = new SymbolTextButton("sparkles", text("deep.folder.ask"), f, Theme::blueDeep());
    const Uuid id = item.id;
    // The focus is set before going back, so that the question is already tied to this one item
    // when backToConfirm(true) runs.
    connect(ask, &QAbstractButton::clicked, this, [this, id] {
        followUp_.setDeepQuestionFocusIDs({id});
        review_.backToConfirm(true);
    });
    buttons->addWidget(ask);
    buttons->addStretch(1);
    auto* remove = new SymbolTextButton("minus.circle", text("deep.plan.remove"), f, Theme::blueDeep());
    // The handler holds its own copy of the item, because the reference is only certain to be good
    // while the row is being built.
    connect(remove, &QAbstractButton::clicked, this, [this, item] { review_.toggleItem(item); });
    buttons->addWidget(remove);
    column->addLayout(buttons);
    outer->addLayout(column);
    outer->addWidget(new RuleLine(Theme::line()));
    return row;
}

// The red deletion text appears in every kind of plan. The second line is added only when the plan
// has administrator items, and its wording and colour depend on whether a password prompt can
// appear.
QWidget* PlanView::deletionWarning() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("deletionWarning"));
    Paint::background(box, Theme::redBg());
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(10);
    auto* icon = new SymbolView("exclamationmark.triangle.fill", 14, Theme::red());
    icon->setContentsMargins(0, 1, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(Paint::label(text("cleanup.deleteWarning"), Theme::Typography::secondary(), Theme::red(), true));
    if (plansAdminItems()) {
        // Without a polkit agent the password prompt never comes and the
        // privileged step is refused: said before the user starts.
        const bool prompt = clean_.adminPromptAvailable();
        auto* admin = Paint::label(text(prompt ? "review.adminNote" : "plan.adminNoPrompt"),
                                   Theme::Typography::secondary(), prompt ? Theme::ink() : Theme::amberDark(), true);
        // adminNoteShown() and adminSkipNoteShown() search for these object names, and one build
        // sets only one of them.
        admin->setObjectName(prompt ? QStringLiteral("adminNote") : QStringLiteral("adminNoPrompt"));
        texts->addWidget(admin);
    }
    row->addLayout(texts, 1);
    return box;
}

QWidget* PlanView::actions() {
    const Kind k = kind();
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* back = new SecondaryButton("arrow.left", text(k == Kind::deep ? "deep.nav.backToReport" : "common.back"), 44);
    Keyboard::setEscapeAction(back);
    // The plan deletes: a fresh plan takes the keyboard on its way back, so
    // an Enter typed by habit never starts the cleanup.
    Keyboard::setPrimaryControl(back);
    // The kind is captured as it was when the button was made, matching the label the user sees. A
    // deep plan passes an explicit false, both others pass no value. The optional<bool> is spelled
    // out because false and nullopt have no common type for the conditional.
    connect(back, &QAbstractButton::clicked, this,
            [this, k] { review_.backToConfirm(k == Kind::deep ? std::optional<bool>(false) : std::nullopt); });
    row->addWidget(back);
    back_ = back;
    row->addStretch(1);
    row->addSpacing(16);
    // Read once, so that the symbol, the title and the enabled state of the start button all
    // follow the same answer.
    const bool waiting = pending();
    QString title;
    std::string symbol = "trash.slash";
    if (waiting) {
        symbol = "hourglass";
        // An inspection takes precedence: if a follow-up is pending as well, the title still says
        // inspecting.
        title = text(followUp_.deepInspectionPending() ? "deep.chat.inspecting" : "deep.chat.thinking");
    } else {
        title = Paint::qs(L("cleanup.confirmDelete", formatBytes(planSize())));
    }
    start_ = new PrimaryButton(symbol, title, 44, false, PrimaryButton::Tint::red);
    // A click goes straight to startClean() with no further check in this view. A disabled button
    // emits no click, so this line is what holds back a plan that is empty or still waiting.
    start_->setEnabled(canClean() && !waiting);
    connect(start_, &QAbstractButton::clicked, &clean_, &CleanState::startClean);
    row->addWidget(start_);
    return box;
}

// Counts by object name through the whole widget tree, so each row builder must name its outer
// widget planRow. The empty-list label has no such name and isn't counted.
int PlanView::rowCount() const { return static_cast<int>(findChildren<QWidget*>(QStringLiteral("planRow")).size()); }

bool PlanView::adminNoteShown() const { return findChild<QWidget*>(QStringLiteral("adminNote")) != nullptr; }
bool PlanView::adminSkipNoteShown() const { return findChild<QWidget*>(QStringLiteral("adminNoPrompt")) != nullptr; }

}  // namespace tessary

#include "moc_PlanView.cpp"
