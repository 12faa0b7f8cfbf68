/*
 * Lays out the deep scan's report screen as one column and keeps it in step with the shared
 * insights states. The tab clicks and the shortcut don't switch pages themselves but write the
 * navigation flag; the page, the tab band and the composer follow in layoutTabs, which the states'
 * change signals run. On a conversation change followConversation also compares the turns and the
 * focus with those last seen, to decide on scrolling to the top. An addition to the plan comes in
 * through the view state's planAdded callback, flies a tile to the tray and ends in pulseTray,
 * whose timer takes the highlight off again.
 */
#include "ui/insights/DeepAnalysisView.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>

#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/Spinner.h"
#include "ui/insights/DeepConversationView.h"
#include "ui/insights/DeepQuestionComposer.h"
#include "ui/insights/DeepReportContent.h"
#include "ui/insights/DeepReportHeader.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/FolderQuestionHeader.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/PlanAdditionFlight.h"
#include "ui/insights/ReportButton.h"
#include "ui/insights/ReportFooter.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
namespace Type = Theme::Typography;

// The white band of the tabs with its line along the bottom.
class TabBand final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::white());
        p.fillRect(QRect(0, height() - 1, width(), 1), Theme::border());
    }
};

// A tab: its symbol (or a small progress ring while loading) and title, with
// a bar along the bottom when selected.
class Tab final : public QAbstractButton {
public:
    Tab(const QString& title, std::string icon) : icon_(std::move(icon)), busy_(new Spinner(Theme::muted(), 14, this)) {
        setText(title);
        setAccessibleName(title);
        setFont(Type::bodyStrong());
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        busy_->hide();
    }
    void set(bool selected, bool loading) {
        selected_ = selected;
        setProperty("selected", selected);
        busy_->setVisible(loading);
        setProperty("loading", loading);
        update();
    }
    // Left margin 16, symbol 16, gap 8, the title and right margin 16: a title 60 wide gives a tab
    // 116 wide. The offsets must match those in paintEvent and resizeEvent.
    QSize sizeHint() const override { return {16 + 16 + 8 + QFontMetrics(font()).horizontalAdvance(text()) + 16, 44}; }

protected:
    void resizeEvent(QResizeEvent*) override { busy_->move(16, (height() - busy_->height()) / 2); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor color = selected_ ? Theme::blueDeep() : Theme::muted();
        // Ring and symbol share the place at x 16, so the symbol is left out while the ring shows.
        if (!busy_->isVisible()) Paint::symbol(p, QRectF(16, 0, 16, height()), icon_, 16, color);
        p.setFont(font());
        p.setPen(color);
        p.drawText(QRectF(16 + 16 + 8, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (selected_) p.fillRect(QRect(0, height() - 2, width(), 2), Theme::blueDeep());
    }

private:
    std::string icon_;
    Spinner* busy_;
    bool selected_ = false;
};

}  // namespace

// The view state is created before the parts that take a reference to it; initialisation follows
// the order of the members in the class, so that order matters. The two tabs stay null until
// setUpTabs, which must therefore run before layoutTabs.
DeepAnalysisView::DeepAnalysisView(InsightsStates& states, QWidget* parent)
    : QWidget(parent),
      states_(states),
      view_(new DeepReportViewState(states, this)),
      header_(new DeepReportHeader(states)),
      tabBar_(new TabBand),
      reportTab_(nullptr),
      analysisTab_(nullptr),
      stack_(new QStackedWidget),
      report_(new DeepReportContent(*view_)),
      analysis_(new QWidget),
      analysisScroll_(new QScrollArea),
      folderHeader_(new FolderQuestionHeader(*view_)),
      conversation_(new DeepConversationView(*view_)),
      composer_(new DeepQuestionComposer(*view_)),
      footer_(new ReportFooter(*view_)),
      backShortcut_(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this)),
      highlight_(new QTimer(this)) {
    setObjectName(QStringLiteral("deep.analysisView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::white());
    setPalette(pal);
    view_->planAdded = [this](const std::string& key) { animatePlanAddition(key); };

    auto* c = column(this, 0);
    c->addWidget(header_);

    setUpTabs();
    c->addWidget(tabBar_);
    setUpAnalysisPage();
    stack_->addWidget(report_);
    stack_->addWidget(analysis_);
    c->addWidget(stack_, 1);
    c->addWidget(composer_);
    c->addWidget(footer_);

    highlight_->setSingleShot(true);
    highlight_->setInterval(kHighlightMs);
    connect(highlight_, &QTimer::timeout, this, [this] { view_->setPlanHighlighted(false); });

    for (auto signal :
         {&InsightsStates::reportChanged, &InsightsStates::tabChanged, &InsightsStates::conversationChanged}) {
        connect(&states_, signal, this, &DeepAnalysisView::layoutTabs);
    }
    connect(&states_, &InsightsStates::conversationChanged, this, &DeepAnalysisView::followConversation);
    // What exists at the start counts as seen, so that a screen built over an old conversation
    // doesn't take it for a new turn. The direct call of layoutTabs brings the tabs in line with
    // the states before any signal arrives.
    seenTurns_ = states_.followUp().deepConversation().size();
    seenFocus_ = states_.followUp().deepQuestionFocusIDs();
    layoutTabs();
}

// The report and analysis tabs, and the shortcut back to the report.
void DeepAnalysisView::setUpTabs() {
    auto* tabs = row(0, {28, 0, 28, 0});
    tabBar_->setLayout(tabs);
    auto* reportTab = new Tab(text("deep.ui.reportTab"), "doc.text");
    reportTab->setObjectName(QStringLiteral("deep.backToReport"));
    auto* analysisTab = new Tab(text("deep.ui.analysisTab"), "sparkles");
    analysisTab->setObjectName(QStringLiteral("deep.continueAnalysis"));
    tabs->addWidget(reportTab);
    tabs->addWidget(analysisTab);
    tabs->addStretch();
    const auto backToReport = [this] {
        // The tabs, and so their shortcut, exist only for a complete report.
        if (!states_.complete()) return;
        // Clearing the draft's focus matters for the way back: layoutTabs puts the cursor into the
        // question field when the analysis shows and the draft is still marked as focused.
        view_->draft().setFocused(false);
        view_->setShowingDirectoryPicker(false);
        view_->setShowingFolderScope(false);
        states_.navigation().setDeepShowingAnalysis(false);
    };
    connect(reportTab, &QAbstractButton::clicked, this, backToReport);
    connect(backShortcut_, &QShortcut::activated, this, backToReport);
    connect(analysisTab, &QAbstractButton::clicked, this,
            [this] { states_.navigation().setDeepShowingAnalysis(true); });
    reportTab_ = reportTab;
    analysisTab_ = analysisTab;
}

// The analysis tab's content: the folder asked about and the conversation,
// centred and scrolling. Both tabs stay built, only one shows.
void DeepAnalysisView::setUpAnalysisPage() {
    analysis_->setObjectName(QStringLiteral("deep.directoryAnalysis"));
    auto* ac = column(analysis_, 0);
    analysisScroll_->setWidgetResizable(true);
    analysisScroll_->setFrameShape(QFrame::NoFrame);
    analysisScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* centre = row(0, {28, 16, 28, 16});
    page->setLayout(centre);
    auto* col = new QWidget;
    // On a wide screen the rest stays free at both sides: of a page 1400 wide the margins leave
    // 1344, the column takes 1120 and 112 remain on each side.
    col->setMaximumWidth(1120);
    centre->addWidget(col, 1);
    auto* cc = column(col, 16);
    cc->addWidget(folderHeader_);
    cc->addWidget(conversation_);
    cc->addStretch();
    analysisScroll_->setWidget(page);
    ac->addWidget(analysisScroll_);
}

// The base class would delete the children too, but the view state is one of them and was added
// first, so it could go while widgets still refer to it. Tiles in flight are direct children as
// well and go here; their pointers in flights_ turn null.
DeepAnalysisView::~DeepAnalysisView() {
    // The parts refer to the view state; they go first.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// The signal is sent although the highlight itself is unchanged, so that whatever listens to it
// can take up the new motion setting at once.
void DeepAnalysisView::setReduceMotion(bool reduce) {
    view_->setReduceMotion(reduce);
    emit view_->planHighlightChanged();
}

bool DeepAnalysisView::showingAnalysis() const { return stack_->currentWidget() == analysis_; }

int DeepAnalysisView::analysisScroll() const { return analysisScroll_->verticalScrollBar()->value(); }

// Works everything out from the states, so it can run repeatedly. With the flag set but the report
// incomplete, the report page shows, and the tab band, the composer and the shortcut are off.
void DeepAnalysisView::layoutTabs() {
    const bool complete = states_.complete();
    const bool analysis = complete && states_.navigation().deepShowingAnalysis();
    tabBar_->setVisible(complete);
    backShortcut_->setEnabled(complete);
    // In the analysis Escape goes back to the report, in the report to the
    // disk overview (the header's back action).
    if (analysis) {
        Keyboard::setEscapeAction(reportTab_, 1);
    } else {
        Keyboard::clearRole(reportTab_);
    }
    static_cast<Tab*>(reportTab_)->set(!states_.navigation().deepShowingAnalysis(), false);
    // The ring runs while an answer is pending, even if the report tab is the selected one.
    static_cast<Tab*>(analysisTab_)
        ->set(states_.navigation().deepShowingAnalysis(), states_.followUp().deepFollowUpPending());
    stack_->setCurrentWidget(analysis ? analysis_ : static_cast<QWidget*>(report_));
    composer_->setVisible(analysis);
    // A question prepared while the composer was hidden takes the focus now.
    if (analysis && view_->draft().isFocused()) composer_->field()->setFocus(Qt::OtherFocusReason);
}

void DeepAnalysisView::followConversation() {
    const auto& followUp = states_.followUp();
    const std::size_t turns = followUp.deepConversation().size();
    const bool focusChanged = followUp.deepQuestionFocusIDs() != seenFocus_;
    // Fewer turns count as a change as well; an answer that fills an existing turn does not, and
    // leaves the scroll position alone.
    const bool turnsChanged = turns != seenTurns_;
    // Remembered even when nothing scrolls: a step from 3 to 4 turns while the report shows is
    // then used up, and a later signal with the same 4 turns doesn't move the tab.
    seenTurns_ = turns;
    seenFocus_ = followUp.deepQuestionFocusIDs();
    // A new turn scrolls the tab to its top only while it shows; a new focus
    // always does.
    if ((turnsChanged && states_.navigation().deepShowingAnalysis()) || focusChanged) {
        analysisScroll_->verticalScrollBar()->setValue(0);
    }
}

void DeepAnalysisView::animatePlanAddition(const std::string& key) {
    QWidget* source = view_->frameOf(key);
    QWidget* tray = view_->frameOf("plan-tray");
    if (view_->reduceMotion() || !source || !tray) {
        pulseTray();
        return;
    }
    // mapTo needs both widgets to lie inside this one. The centre is taken from a QRectF because
    // QRect counts to its last pixel: for a height of 42 it gives 20 instead of 21.
    const QPointF start = source->mapTo(this, QRectF(source->rect()).center().toPoint());
    const QPointF end = tray->mapTo(this, QRectF(tray->rect()).center().toPoint());
    // Arrival removes the tile and pulses the tray; a tile that goes with the
    // screen never arrives.
    auto* flight = new PlanAdditionFlight(start, end, {}, this);
    // This runs from the flight's own call, so the tile is hidden now and deleted later, once that
    // call is over. The erase also drops entries whose tile has gone in another way.
    flight->setOnArrival([this, flight] {
        std::erase_if(flights_, [flight](const QPointer<PlanAdditionFlight>& f) { return !f || f == flight; });
        flight->hide();
        flight->deleteLater();
        pulseTray();
    });
    flights_.emplace_back(flight);
}

std::vector<PlanAdditionFlight*> DeepAnalysisView::flights() const {
    std::vector<PlanAdditionFlight*> out;
    for (const auto& f : flights_) {
        if (f && f->isVisible()) out.push_back(f);
    }
    return out;
}

// Starting a running timer begins its time anew: with arrivals at 0 and 150 ms the highlight goes
// at 370 ms, not at 220.
void DeepAnalysisView::pulseTray() {
    view_->setPlanHighlighted(true);
    highlight_->start();
}

}  // namespace tessary

#include "moc_DeepAnalysisView.cpp"
