/*
 * Turns the follow-up conversation into a column of widgets that is thrown away and built anew
 * when the states change or the user opens or closes something. Both ways lead through schedule,
 * which gathers the changes made before the next pass of the event loop into a single rebuild.
 * Because body_ and its widgets don't last, what is open is kept in the view itself, by turn id or
 * card key, and reaches the turn views through Flags. The lookups find their widgets by object
 * name inside the present body_, so a changed name breaks them.
 */
#include "ui/insights/DeepConversationView.h"

#include <QTimer>

#include "app/insights/FollowUpState.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/DeepAnalysisTurnView.h"
#include "ui/insights/DeepReportModel.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/ReportButton.h"
#include "ui/insights/ReportPanel.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

using namespace InsightsUi;
namespace Type = Theme::Typography;

namespace {

// No turn about the folders in focus yet: what to do, in three steps.
QWidget* emptyConversation(bool whole) {
    // With no folder in focus (whole) the texts ask to choose one; otherwise folders are chosen
    // already and the texts say that a question can follow.
    auto* empty = new ReportPanel;
    empty->setObjectName(QStringLiteral("deep.conversation.empty"));
    auto* ec = column(empty, 20, {32, 32, 32, 32});
    ec->addWidget(new SymbolView("folder.badge.questionmark", 30, Theme::blueDeep()));
    auto* title = Paint::label(text(whole ? "deep.folder.chooseTitle" : "deep.folder.readyTitle"), Type::sectionTitle(),
                               Theme::ink(), true);
    title->setObjectName(QStringLiteral("deep.conversation.emptyTitle"));
    ec->addWidget(title);
    ec->addWidget(Paint::label(text(whole ? "deep.folder.chooseBody" : "deep.folder.readyBody"), Type::body(),
                               Theme::muted(), true));
    auto* steps = row(20);
    steps->addWidget(symbolLabel("1.circle", text("deep.ui.stepInspect"), Type::body(), Theme::navText()));
    steps->addWidget(symbolLabel("2.circle", text("deep.ui.stepAdvice"), Type::body(), Theme::navText()));
    steps->addWidget(symbolLabel("3.circle", text("deep.ui.stepReview"), Type::body(), Theme::navText()));
    steps->addStretch();
    ec->addLayout(steps);
    return empty;
}

}  // namespace

// The column comes first, because rebuild adds its body through layout(). The first rebuild runs
// directly, so the view is filled as soon as it exists.
DeepConversationView::DeepConversationView(DeepReportViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("deep.conversation"));
    column(this, 0);
    InsightsStates& states = view_.states();
    for (auto signal : {&InsightsStates::conversationChanged, &InsightsStates::selectionChanged,
                        &InsightsStates::reportChanged, &InsightsStates::actionErrorChanged}) {
        connect(&states, signal, this, &DeepConversationView::schedule);
    }
    rebuild();
}

// Putting the rebuild off also keeps it out of the click handlers of the toggles, which sit inside
// the body it replaces.
void DeepConversationView::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &DeepConversationView::flush);
}

// Can be called directly to have a pending change built at once; the timer's call then finds the
// flag cleared and does nothing. The flag falls before the rebuild, so a change reported during it
// is scheduled again.
void DeepConversationView::flush() {
    if (!scheduled_) return;
    scheduled_ = false;
    rebuild();
}

template <class Key>
void DeepConversationView::remember(std::set<Key>& opened, const Key& key, bool open) {
    if (open) {
        opened.insert(key);
    } else {
        opened.erase(key);
    }
    schedule();
}

void DeepConversationView::setHistoryOpen(bool open) {
    historyOpen_ = open;
    schedule();
}

// The search starts at the present body_, so an old one still waiting for its deletion isn't
// found. The pointer is good until the next rebuild.
DeepAnalysisTurnView* DeepConversationView::currentTurnView() const {
    auto* turn = body_ ? body_->findChild<DeepAnalysisTurnView*>(QStringLiteral("deep.turn.current")) : nullptr;
    return turn;
}

// Empty while the history is closed, since the past turns are built only when it is open.
QList<DeepAnalysisTurnView*> DeepConversationView::historyTurnViews() const {
    QList<DeepAnalysisTurnView*> out;
    if (!body_) return out;
    for (auto* t : body_->findChildren<DeepAnalysisTurnView*>()) {
        if (t->objectName() != QStringLiteral("deep.turn.current")) out << t;
    }
    return out;
}

QString DeepConversationView::historyLabel() const {
    auto* toggle = body_ ? body_->findChild<ReportButton*>(QStringLiteral("deep.history.toggle")) : nullptr;
    return toggle ? toggle->text() : QString();
}

bool DeepConversationView::actionNoticeShown() const {
    return body_ && body_->findChild<QWidget*>(QStringLiteral("deep.conversation.actionNote")) != nullptr;
}

void DeepConversationView::rebuild() {
    FollowUpState& followUp = view_.states().followUp();
    const auto& turns = followUp.deepConversation();
    const auto& focus = followUp.deepQuestionFocusIDs();
    const auto current = DeepReportModel::currentTurn(turns, focus);
    const auto history = DeepReportModel::history(turns, current);

    if (body_) {
        // The deletion is deferred, so the old body is hidden at once and takes no room in the
        // layout beside the new one.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* c = column(body_, 18);

    if (current) {
        auto* turn = turnView(turns[*current], false);
        turn->setObjectName(QStringLiteral("deep.turn.current"));
        c->addWidget(turn);
    } else {
        c->addWidget(emptyConversation(focus.empty()));
    }
    if (!history.empty()) c->addWidget(historyPanel(turns, history));
    if (followUp.deepActionError()) {
        auto* note = symbolLabel("exclamationmark.circle", text("deep.chat.actionUnavailable"), Type::body(),
                                 Theme::amberDark());
        note->setObjectName(QStringLiteral("deep.conversation.actionNote"));
        c->addWidget(note);
    }
    body_->show();
}

// One turn, with what of it is open kept here across rebuilds.
QWidget* DeepConversationView::turnView(const DeepConversationTurn& turn, bool past) {
    DeepAnalysisTurnView::Flags flags;
    // The id is copied because the callbacks outlive the turn reference, which points into the
    // follow-up state's list. The two open flags are taken as they are now, while cardExpanded
    // looks into the set at each call.
    const Uuid id = turn.id;
    flags.pastOpen = pastOpen_.contains(id);
    flags.detailsOpen = detailsOpen_.contains(id);
    flags.cardExpanded = [this](const std::string& key) { return cardsOpen_.contains(key); };
    // Card keys are made from the turn's id and the action, so one set can serve the cards of
    // different turns.
    flags.setCardExpanded = [this](const std::string& key, bool open) { remember(cardsOpen_, key, open); };
    flags.setPastOpen = [this, id](bool open) { remember(pastOpen_, id, open); };
    flags.setDetailsOpen = [this, id](bool open) { remember(detailsOpen_, id, open); };
    return new DeepAnalysisTurnView(view_, turn, past, std::move(flags));
}

// The earlier turns, behind a toggle.
QWidget* DeepConversationView::historyPanel(const std::vector<DeepConversationTurn>& turns,
                                            const std::vector<std::size_t>& history) {
    auto* panel = new ReportPanel;
    panel->setObjectName(QStringLiteral("deep.history"));
    auto* hc = column(panel, 0, {16, 16, 16, 16});
    auto* toggle = new ReportButton(
        text("deep.ui.history", digits(static_cast<std::int64_t>(history.size()))),
        historyOpen_ ? "chevron.down" : "chevron.right", std::nullopt,
        {.fill = Qt::transparent, .text = Theme::muted(), .font = Type::body(), .height = 24, .padding = 0});
    toggle->setObjectName(QStringLiteral("deep.history.toggle"));
    connect(toggle, &QAbstractButton::clicked, this, [this] { setHistoryOpen(!historyOpen_); });
    auto* holder = row(0);
    holder->addWidget(toggle);
    holder->addStretch();
    hc->addLayout(holder);
    // A closed history costs no turn views: the toggle flips the flag and schedules a rebuild,
    // which then adds the list or leaves it out.
    if (historyOpen_) {
        auto* list = new QVBoxLayout;
        list->setSpacing(12);
        list->setContentsMargins(0, 14, 0, 0);
        for (const auto index : history) list->addWidget(turnView(turns[index], true));
        hc->addLayout(list);
    }
    return panel;
}

}  // namespace tessary

#include "moc_DeepConversationView.cpp"
