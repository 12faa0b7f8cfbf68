/*
 * Keeps the question bar in step with two sources: the draft, whose signals reach the field, and
 * the report states, whose signals rebuild the scope line and the controls derived from it. Typing
 * goes from field to draft to textChanged to refresh(), so the counter, send button and
 * suggestions are worked out from the draft and never from the field itself. Suggestions write to
 * the same draft, and the return key and the send button share one sending path. The scope line is
 * replaced whole on a state signal, while the field lives as long as the composer and so keeps its
 * cursor and focus.
 */
#include "ui/insights/DeepQuestionComposer.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <array>

#include "app/disk/ReviewState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/DeepDirectoryPicker.h"
#include "ui/insights/DeepReportModel.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/Popover.h"
#include "ui/insights/ReportButton.h"
#include "ui/insights/SymbolButton.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
namespace Type = Theme::Typography;

// The field's rounded box, outlined in blue while the field has the focus.
class InputBox final : public QWidget {
public:
    // Written from outside by the composer's event filter, which has to call update() as well,
    // since setting the flag does not repaint.
    bool focused = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor outline = Theme::blue();
        outline.setAlphaF(0.45f);
        Paint::roundedRect(p, QRectF(rect()), 10, Theme::surface(), focused ? outline : Theme::border());
    }
};

// The white fill comes first and the one-pixel line is drawn over its top row, so the two fills
// cannot be swapped.
class TopRule final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::white());
        p.fillRect(QRect(0, 0, width(), 1), Theme::border());
    }
};

// Size, padding and font are the same in both states, so the input row does not shift when sending
// becomes possible; only the colours differ.
ReportButton::Look sendLook(bool enabled) {
    return {.fill = enabled ? Theme::ink() : Theme::pillBg(),
            .text = enabled ? Theme::white() : Theme::faint(),
            .font = Type::bodyStrong(),
            .radius = 8,
            .height = 40,
            .padding = 16,
            .minWidth = 92};
}

}  // namespace

// Child widgets come first, then the connections, and the first rebuildScope() and refresh() last,
// because these two use scopeRow_, counter_, send_ and chips_ without checking them.
DeepQuestionComposer::DeepQuestionComposer(DeepReportViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("deep.composer"));
    auto* outer = column(this, 0);
    auto* frame = new TopRule;
    outer->addWidget(frame);
    auto* centre = row(0, {28, 10, 28, 10});
    frame->setLayout(centre);
    auto* stack = new QWidget;
    stack->setMaximumWidth(1068);
    centre->addWidget(stack, 1);
    auto* c = column(stack, 8);

    scopeRow_ = new QWidget;
    auto* sr = row(7);
    scopeRow_->setLayout(sr);
    // Has no parent yet: rebuildScope() puts it into the scope row behind the scope body on its
    // first run.
    counter_ = Paint::label(QString(), Type::secondary(), Theme::faint());
    counter_->setObjectName(QStringLiteral("deep.composer.counter"));
    c->addWidget(scopeRow_);

    auto* input = new InputBox;
    inputRow_ = input;
    auto* ir = row(12, {14, 8, 8, 8});
    input->setLayout(ir);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("deep.questionDraft"));
    field_->setAccessibleName(text("deep.chat.placeholder"));
    field_->setPlaceholderText(text("deep.ui.inputPlaceholder"));
    field_->setFrame(false);
    field_->setFont(Type::body());
    field_->setStyleSheet(QStringLiteral("background: transparent;"));
    // Picks up a draft written before this composer existed. No signal is connected yet, so this
    // starts no refresh.
    field_->setText(view_.draft().text());
    field_->installEventFilter(this);
    ir->addWidget(field_, 1);
    send_ = new ReportButton(text("deep.folder.send"), "arrow.up", std::nullopt, sendLook(false));
    send_->setObjectName(QStringLiteral("deep.composer.send"));
    send_->setAccessibleName(text("deep.folder.send"));
    send_->setToolTip(text("deep.folder.sendHelp"));
    ir->addWidget(send_);
    c->addWidget(input);

    chips_ = new QWidget;
    chips_->setLayout(row(8));
    c->addWidget(chips_);

    // textEdited is emitted for user edits only and not for setText(), so copying the draft back
    // into the field below cannot loop.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) { view_.draft().setText(t); });
    connect(field_, &QLineEdit::returnPressed, this, &DeepQuestionComposer::sendQuestion);
    connect(send_, &QAbstractButton::clicked, this, &DeepQuestionComposer::sendQuestion);
    connect(&view_.draft(), &DeepQuestionDraft::textChanged, this, [this] {
        // After typing, the field already holds the draft's text. Setting it again would move the
        // cursor to the end and drop the undo history, so only changes from elsewhere, such as a
        // suggestion, are copied.
        if (field_->text() != view_.draft().text()) field_->setText(view_.draft().text());
        refresh();
    });
    // Focus is mirrored both ways, with eventFilter() as the other direction. The echo ends in the
    // draft: setFocused(true) focuses the field, its FocusIn calls setFocused(true) again, and
    // that call returns because nothing changed.
    connect(&view_.draft(), &DeepQuestionDraft::focusChanged, this, [this] {
        if (view_.draft().isFocused()) {
            field_->setFocus(Qt::OtherFocusReason);
        } else if (field_->hasFocus()) {
            field_->clearFocus();
        }
    });
    InsightsStates& states = view_.states();
    for (auto signal :
         {&InsightsStates::conversationChanged, &InsightsStates::reportChanged, &InsightsStates::selectionChanged}) {
        // Scope and controls are both redone on each of the three signals, without working out
        // which part is affected.
        connect(&states, signal, this, [this] {
            rebuildScope();
            refresh();
        });
    }
    rebuildScope();
    refresh();
    // A focus requested before the connections were made sent its signal to nobody here, so the
    // flag is read once by hand.
    if (view_.draft().isFocused()) field_->setFocus(Qt::OtherFocusReason);
}

DeepQuestionComposer::~DeepQuestionComposer() {
    // The picker's callbacks capture this composer, so it is dismissed before they would dangle.
    // The QPointer is null if the popover is already gone.
    if (picker_) picker_->dismissSilently();
}

bool DeepQuestionComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        // The cast holds because inputRow_ is set once, in the constructor, to an InputBox; the
        // member is a plain QWidget since that type is local to this file.
        static_cast<InputBox*>(inputRow_)->focused = focused;
        inputRow_->update();
        view_.draft().setFocused(focused);
    }
    return QWidget::eventFilter(watched, event);
}

// Joins the state's permission to ask with the model's check of the draft. refresh() uses it for
// the button and sendQuestion() asks again, as the return key does not pass through the button.
bool DeepQuestionComposer::canSendQuestion() const {
    return DeepReportModel::canSendQuestion(view_.states().followUp().canAskDeepQuestion(),
                                            view_.draft().text().toStdString());
}

QString DeepQuestionComposer::counterText() const { return counter_->text(); }

QColor DeepQuestionComposer::counterColor() const { return counter_->palette().color(QPalette::WindowText); }

// Reads the accessible name that rebuildScope() sets, which holds the full folder names even when
// the label on screen is elided.
QString DeepQuestionComposer::scopeText() const { return scopeBody_ ? scopeBody_->accessibleName() : QString(); }

QList<ReportButton*> DeepQuestionComposer::suggestions() const {
    if (chips_->isHidden()) return {};
    QList<ReportButton*> out;
    for (auto* b : chips_->findChildren<ReportButton*>()) {
        // Chips replaced by refresh() are hidden but stay children until the event loop deletes
        // them. Just after a rebuild there can be four, two old and two new, and only the new ones
        // count.
        if (!b->isHidden()) out << b;
    }
    return out;
}

void DeepQuestionComposer::rebuildScope() {
    InsightsStates& states = view_.states();
    const auto& focus = states.followUp().deepQuestionFocusIDs();
    // Deletion waits for the event loop because a signal can arrive while a widget in the old body
    // is still handling an event. Hiding it at once keeps it from showing beside its successor.
    if (scopeBody_) {
        scopeBody_->hide();
        scopeBody_->deleteLater();
    }
    scopeBody_ = new QWidget;
    auto* r = row(7);
    scopeBody_->setLayout(r);
    r->addWidget(new SymbolView(focus.empty() ? "internaldrive" : "folder", 15, Theme::muted()));
    r->addWidget(Paint::label(text("deep.ui.questionScope"), Type::secondary(), Theme::muted()));
    // No focused folders means the question is about the whole report. No change button is made
    // then, and change_ turns null when the old body is deleted.
    if (focus.empty()) {
        r->addWidget(Paint::label(text("deep.ui.entireReport"), Type::secondary(), Theme::navText()));
        scopeBody_->setAccessibleName(text("deep.ui.entireReport"));
        r->addStretch();
    } else {
        const auto folders = DeepReportModel::focusedFolders(states.review().deepKnownItems(), focus);
        const QString names = qs(DeepReportModel::joinedNames(folders));
        auto* label = middleElided(names, Type::secondary(), Theme::navText());
        // The label shows names only and may be elided, so the tooltip carries each folder's path
        // on its own line.
        QStringList paths;
        for (const auto& f : folders) paths << qs(tildePath(f.url.path));
        label->setToolTip(paths.join(QLatin1Char('\n')));
        label->setAccessibleName(names);
        scopeBody_->setAccessibleName(names);
        r->addWidget(label);
        auto* change = new SymbolButton("arrow.triangle.2.circlepath", 15, Theme::blueDeep(), {20, 20});
        change->setObjectName(QStringLiteral("deep.changeDirectory"));
        change->setToolTip(text("deep.folder.change"));
        change->setAccessibleName(text("deep.folder.change"));
        // The folder cannot be changed while an answer is awaited; the state signals rebuild this
        // row and with it the enabled flag.
        change->setEnabled(!states.followUp().deepFollowUpPending());
        connect(change, &QAbstractButton::clicked, this, [this] { setShowingPicker(true); });
        change_ = change;
        r->addWidget(change);
        r->addStretch();
    }
    auto* layout = static_cast<QHBoxLayout*>(scopeRow_->layout());
    layout->insertWidget(0, scopeBody_, 1);
    // The counter is added on the first run only, when indexOf() gives -1. Later bodies are
    // inserted at index 0, in front of it.
    if (layout->indexOf(counter_) < 0) layout->addWidget(counter_);
}

void DeepQuestionComposer::setShowingPicker(bool showing) {
    showingPicker_ = showing;
    // Opens nothing if a picker is already up or if there is no change button to anchor it to.
    if (showing && !picker_ && change_) {
        auto* picker = new DeepDirectoryPicker(view_.states(), [this](const ScanItem& item) {
            // The popover closes first, then the folder becomes the focus.
            setShowingPicker(false);
            view_.askAbout(item);
        });
        picker_ = Popover::open(change_, picker, [this] { showingPicker_ = false; });
    } else if (!showing && picker_) {
        picker_->hide();
    }
}

void DeepQuestionComposer::refresh() {
    InsightsStates& states = view_.states();
    const bool pending = states.followUp().deepFollowUpPending();
    const QString draft = view_.draft().text();
    const std::size_t characters = DeepReportModel::characterCount(draft.toStdString());
    // At exactly kCounterFrom characters the count already replaces the hint about sending.
    if (characters < DeepReportModel::kCounterFrom) {
        counter_->setText(text("deep.ui.enterToSend"));
    } else {
        counter_->setText(QString::number(characters) + QStringLiteral("/1000"));
    }
    Paint::style(counter_, Type::secondary(), DeepReportModel::overLimit(characters) ? Theme::red() : Theme::faint());

    // Worked out once so that the button's enabled flag and its colours cannot disagree.
    const bool canSend = canSendQuestion();
    send_->setEnabled(canSend);
    send_->setLook(sendLook(canSend));
    send_->setBusy(pending);

    // Suggestions only while nothing at all is typed and no answer is awaited.
    const bool showChips = !pending && draft.isEmpty();
    chips_->setVisible(showChips);
    auto* layout = chips_->layout();
    // takeAt() hands over the layout item but not its widget, so each is freed separately. The
    // chip itself must outlive this call: clicking it sets the draft, which runs refresh() while
    // its clicked signal is still being delivered. The trailing stretch has no widget.
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (showChips) {
        const bool whole = states.followUp().deepQuestionFocusIDs().empty();
        static constexpr std::array<const char*, 2> kWhole{"deep.chat.suggest.safe", "deep.chat.suggest.plan"};
        static constexpr std::array<const char*, 2> kFolders{"deep.ui.whyLarge", "deep.ui.whatToClean"};
        for (const char* key : whole ? kWhole : kFolders) {
            auto* chip = new ReportButton(text(key), std::nullopt, std::nullopt,
                                          {.fill = Theme::white(),
                                           .border = Theme::border(),
                                           .text = Theme::navText(),
                                           .font = Type::secondary(),
                                           .radius = 15,
                                           .height = 30,
                                           .padding = 10});
            chip->setObjectName(QStringLiteral("deep.composer.suggestion"));
            // Fills in the question without sending it. The first line already hides this chip
            // through refresh(); the second then moves the cursor to the field. The captured key
            // points to a string literal and stays valid.
            connect(chip, &QAbstractButton::clicked, this, [this, key] {
                view_.draft().setText(text(key));
                view_.draft().setFocused(true);
            });
            layout->addWidget(chip);
        }
        static_cast<QHBoxLayout*>(layout)->addStretch();
    }
}

void DeepQuestionComposer::sendQuestion() {
    if (!canSendQuestion()) return;
    InsightsStates& states = view_.states();
    // Question, focus and turn count are taken before asking, because asking can change the state
    // they come from. With 3 turns before, 4 afterwards means the question was taken and 3 means
    // it was refused.
    const std::string question = view_.draft().text().toStdString();
    const std::vector<Uuid> focus = states.followUp().deepQuestionFocusIDs();
    const std::size_t turns = states.followUp().deepConversation().size();
    // Happens before the question is put, so the analysis is shown even if the question is then
    // refused.
    states.navigation().setDeepShowingAnalysis(true);
    states.followUp().askDeepQuestion(question, focus);
    // The state appends a turn exactly when it takes the question; a refused
    // question (a focus the report no longer knows, too many folders) leaves
    // the conversation as it was, and the typed text stays for the user.
    if (states.followUp().deepConversation().size() > turns) view_.draft().setText(QString());
}

}  // namespace tessary

#include "moc_DeepQuestionComposer.cpp"
