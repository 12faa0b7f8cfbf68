/*
 * Builds the card of one proposed action from figures that DeepReportModel works out of the turn's
 * folders and the present states. The card doesn't change its own look afterwards: a check writes
 * the excluded ids to the follow-up state, the scope toggle calls the owner's callback, and the
 * new look comes with a newly built card. A click on the button works out the figures again, so
 * that just the folders selected at that moment go to performDeepAction. A cleanup that succeeds
 * then reports the card's key to planAdded, the same key under which the button's frame is
 * registered.
 */
#include "ui/insights/DeepFollowUpActionCard.h"

#include <QLabel>
#include <QPointer>
#include <cmath>

#include "app/disk/ReviewState.h"
#include "app/insights/FollowUpState.h"
#include "core/i18n/FormatBytes.h"
#include "ui/components/Paint.h"
#include "ui/insights/DeepReportModel.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/ReportButton.h"
#include "ui/insights/ReportPanel.h"
#include "ui/insights/SymbolButton.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
using Kind = DeepFollowUpAction::Kind;
namespace Type = Theme::Typography;

// The title with the action's symbol, and how many folders it names.
QHBoxLayout* cardHeader(Kind kind, std::size_t targetCount) {
    // A cleanup has its own title, colour and symbol; the other kinds share one title and differ
    // by symbol, where anything but analyze gets the folder.
    const bool cleanup = kind == Kind::reviewCleanup;
    auto* header = row(6);
    const char* titleKey = cleanup ? "deep.ui.cleanupProposal" : "deep.ui.explore";
    const char* symbol = cleanup ? "trash" : kind == Kind::analyze ? "magnifyingglass" : "folder";
    header->addWidget(
        symbolLabel(symbol, text(titleKey), Type::secondaryStrong(), cleanup ? Theme::greenDark() : Theme::muted()));
    header->addStretch();
    header->addWidget(Paint::label(countText("deep.chat.targets", static_cast<std::int64_t>(targetCount)),
                                   Type::secondary(), Theme::muted()));
    return header;
}

// What the checked folders of a cleanup proposal free.
QHBoxLayout* estimateRow(std::int64_t selectedSize) {
    auto* estimate = row(8);
    auto* value = Paint::label(qs(formatBytes(selectedSize)), Type::monospacedDigits(Type::value()), Theme::ink());
    value->setObjectName(QStringLiteral("deep.card.estimate"));
    estimate->addWidget(value, 0, Qt::AlignBaseline);
    estimate->addWidget(Paint::label(text("deep.ui.selectedEstimate"), Type::secondary(), Theme::muted()), 0,
                        Qt::AlignBaseline);
    estimate->addStretch();
    return estimate;
}

// A folder's path below the scanned roots and its size.
QVBoxLayout* targetTexts(const ScanItem& target, const std::vector<ScanItem>& roots) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* path = Paint::label(qs(DeepReportModel::relativePath(target, roots)), Type::path(), Theme::navText(), true);
    path->setToolTip(qs(tildePath(target.url.path)));
    // Three lines at most and 2 pixels to spare: a line height of 16.5 gives 49.5, rounded up to
    // 50, so 52. The tooltip has the longer path for what is cut off.
    path->setMaximumHeight(static_cast<int>(std::ceil(Paint::lineHeight(path->text(), Type::path()) * 3)) + 2);
    texts->addWidget(path);
    texts->addWidget(
        Paint::label(qs(formatBytes(target.size)), Type::monospacedDigits(Type::secondary()), Theme::muted()));
    return texts;
}

// Opens or closes an analyze or reveal card's folder list.
QHBoxLayout* scopeToggle(bool expanded, std::function<void(bool)> setExpanded, QObject* context) {
    auto* toggle = new ReportButton(
        text(expanded ? "deep.ui.hideScope" : "deep.ui.showScope"), std::nullopt, std::nullopt,
        {.fill = Qt::transparent, .text = Theme::muted(), .font = Type::secondary(), .height = 20, .padding = 0});
    toggle->setObjectName(QStringLiteral("deep.card.scopeToggle"));
    // The captured value is the state the card was built with; the click asks for the opposite.
    // Without a callback it does nothing.
    QObject::connect(toggle, &QAbstractButton::clicked, context, [setExpanded, expanded] {
        if (setExpanded) setExpanded(!expanded);
    });
    auto* holder = row(0);
    holder->addWidget(toggle);
    holder->addStretch();
    return holder;
}

// The card's button: its face by kind and figures, live only while the
// folders are current, something is checked and a question may be asked.
ReportButton* cardActionButton(Kind kind, const DeepReportModel::CardFigures& figures, bool canAsk) {
    const bool cleanup = kind == Kind::reviewCleanup;
    std::optional<std::string> leading;
    std::optional<std::string> trailing;
    QString title;
    QColor fill = Theme::pillBg();
    QColor ink = Theme::navText();
    if (cleanup) {
        fill = figures.alreadyAdded ? [] {
            QColor g = Theme::greenDark();
            g.setAlphaF(0.08f);
            return g;
        }()
                                    : Theme::ink();
        ink = figures.alreadyAdded ? Theme::greenDark() : Theme::white();
        // Being out of date is tested before being added, so a cleanup that is both reads as
        // expired.
        if (!figures.current) {
            title = text("deep.ui.expired");
        } else if (figures.alreadyAdded) {
            leading = "checkmark";
            title = text("deep.plan.added");
        } else {
            leading = "plus";
            title = text("deep.plan.add");
        }
    } else if (!figures.current) {
        title = text("deep.ui.expired");
    } else {
        title = text(kind == Kind::analyze ? "deep.chat.analyzeAction" : "common.revealInFinder");
        trailing = "arrow.right";
    }
    // Nothing checked, folders no longer current or no question allowed: each of these alone dims
    // the button to 0.45 and disables it.
    const bool live = canAsk && !figures.selected.empty() && figures.current;
    auto* button = new ReportButton(title, leading, trailing,
                                    {.fill = fill,
                                     .text = ink,
                                     .font = Type::bodyStrong(),
                                     .radius = 7,
                                     .height = 42,
                                     .fillWidth = true,
                                     .opacity = live ? 1.0 : 0.45});
    button->setObjectName(QStringLiteral("deep.card.action"));
    // An added cleanup that is otherwise live is disabled at full opacity, so it reads as done
    // rather than unavailable.
    button->setEnabled(live && !(cleanup && figures.alreadyAdded));
    return button;
}

}  // namespace

// The key is made from the member action_, because the parameter has been moved from by then;
// action_ must therefore be declared before key_. The snapshot is kept for the new figures at the
// click, while the roots serve just the paths built here.
DeepFollowUpActionCard::DeepFollowUpActionCard(DeepReportViewState& view, DeepFollowUpAction action, const Uuid& turnID,
                                               std::vector<ScanItem> snapshot, std::vector<ScanItem> roots,
                                               bool historical, bool expanded, std::function<void(bool)> setExpanded,
                                               QWidget* parent)
    : QWidget(parent),
      view_(view),
      action_(std::move(action)),
      turnID_(turnID),
      key_(DeepReportModel::cardKey(turnID, action_)),
      snapshot_(std::move(snapshot)) {
    (void)historical;  // the card reads and acts the same in the history
    setObjectName(QStringLiteral("deep.actionCard"));
    InsightsStates& states = view_.states();
    const auto figures =
        DeepReportModel::cardFigures(action_, key_, snapshot_, states.followUp().deepActionExcludedIDs(),
                                     states.review().deepSelectedItems(), states.review().deepKnownItems());
    const bool cleanup = action_.kind == Kind::reviewCleanup;

    auto* outer = column(this, 0);
    auto* panel = new ReportPanel;
    outer->addWidget(panel);
    auto* c = column(panel, 13, {17, 17, 17, 17});

    // Counts the target folders with the unchecked ones; the estimate below it covers the selected
    // ones.
    c->addLayout(cardHeader(action_.kind, figures.targets.size()));
    if (cleanup) c->addLayout(estimateRow(figures.selectedSize));
    c->addWidget(Paint::label(qs(action_.title), Type::bodyStrong(), Theme::ink(), true));

    // A cleanup shows its folders at all times, since they are checked and unchecked there; the
    // other kinds list them when expanded.
    if (cleanup || expanded) {
        c->addWidget(Paint::label(qs(action_.detail), Type::body(), Theme::muted(), true));
        c->addWidget(line(Theme::border()));
        for (const auto& target : figures.targets) {
            auto* r = row(8);
            if (cleanup) {
                r->addWidget(targetCheck(target, !figures.excluded.contains(target.id), figures.current), 0,
                             Qt::AlignTop);
            }
            r->addLayout(targetTexts(target, roots), 1);
            c->addLayout(r);
        }
    }
    if (!cleanup) c->addLayout(scopeToggle(expanded, setExpanded, this));

    button_ = cardActionButton(action_.kind, figures, states.followUp().canAskDeepQuestion());
    // Registers the button under the card's key, where the flight into the plan tray looks for its
    // starting point.
    view_.reportFrame(key_, button_);
    connect(button_, &QAbstractButton::clicked, this, &DeepFollowUpActionCard::perform);
    c->addWidget(button_);
}

QWidget* DeepFollowUpActionCard::targetCheck(const ScanItem& target, bool included, bool enabled) {
    auto* check = new SymbolButton(included ? "checkmark.square.fill" : "square", 18,
                                   included ? Theme::blueDeep() : Theme::faint(), {19, 22});
    check->setObjectName(QStringLiteral("deep.card.check"));
    check->setProperty("itemID", qs(target.id.text()));
    check->setAccessibleName(qs(tildePath(target.url.path)));
    check->setAccessibleDescription(text(included ? "quick.checked" : "quick.unchecked"));
    check->setEnabled(enabled);
    // The id is captured by value, as the target lives in the constructor's local figures, which
    // are gone by the time of a click.
    connect(check, &QAbstractButton::clicked, this, [this, id = target.id] {
        FollowUpState& followUp = view_.states().followUp();
        std::set<Uuid> excluded;
        // The set is read at the click and copied, so exclusions made since the card was built are
        // kept. No entry for this card means that nothing is excluded.
        if (const auto it = followUp.deepActionExcludedIDs().find(key_); it != followUp.deepActionExcludedIDs().end()) {
            excluded = it->second;
        }
        // Toggles the folder: with B excluded, a click on B erases it and leaves the set empty,
        // while a click on A erases nothing and so inserts it, giving A and B.
        if (!excluded.erase(id)) excluded.insert(id);
        followUp.setDeepActionExcludedIDs(key_, std::move(excluded));
    });
    return check;
}

// Empty for analyze and reveal cards, which have no estimate row.
QString DeepFollowUpActionCard::estimateText() const {
    auto* value = findChild<QLabel*>(QStringLiteral("deep.card.estimate"));
    return value ? value->text() : QString();
}

void DeepFollowUpActionCard::perform() {
    InsightsStates& states = view_.states();
    // The selection as it is at the tap.
    const auto figures =
        DeepReportModel::cardFigures(action_, key_, snapshot_, states.followUp().deepActionExcludedIDs(),
                                     states.review().deepSelectedItems(), states.review().deepKnownItems());
    // Copied to locals because the action may change states that lead to the card being replaced;
    // after performDeepAction nothing of the card is read.
    DeepReportViewState& view = view_;
    const std::string key = key_;
    const bool cleanup = action_.kind == Kind::reviewCleanup;
    const bool done = states.followUp().performDeepAction(action_, turnID_, figures.selected);
    // The flight starts for a cleanup that went through, not for one that was refused; planAdded
    // may also be unset.
    if (cleanup && done && view.planAdded) view.planAdded(key);
}

}  // namespace tessary

#include "moc_DeepFollowUpActionCard.cpp"
