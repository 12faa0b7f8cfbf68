/*
 * Builds one clickable row for a recorded cleanup. The constructor does all the work: it asks the
 * record and CleanRecordPresentation for outcome, title and size, keeps the texts for the getters,
 * and lays out icon, texts and size as child widgets. Nothing is refreshed afterwards, so a
 * changed record needs a new row. The children are transparent to the mouse, which makes the whole
 * row one button.
 */
#include "ui/disk/HomeHistoryRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/IconBox.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/disk/CleanRecordPresentation.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

namespace P = CleanRecordPresentation;

// The switch has no default, so a compiler can warn when an outcome is added. The empty outcome
// breaks out to the neutral minus icon at the end.
IconBox* outcomeIcon(CleanupOutcomeState outcome) {
    switch (outcome) {
        case CleanupOutcomeState::success:
            return new IconBox("checkmark", Theme::greenDark(), Theme::greenBg(), 28, 13, 9);
        case CleanupOutcomeState::partial:
            return new IconBox("exclamationmark.triangle", Theme::amberDark(), Theme::amberBg(), 28, 13, 9);
        case CleanupOutcomeState::failed:
            return new IconBox("exclamationmark", Theme::red(), Theme::redBg(), 28, 13, 9);
        case CleanupOutcomeState::empty:
            break;
    }
    return new IconBox("minus", Theme::muted(), Theme::surface(), 28, 13, 9);
}

}  // namespace

HomeHistoryRow::HomeHistoryRow(const CleanRecord& record, QWidget* parent) : QAbstractButton(parent), id_(record.id) {
    // The same title, result and size as the record's row in the history
    // sheet: a run that failed names its tool and its issues, never "no
    // changes".
    const CleanupOutcomeState outcome = P::outcome(record);
    const bool processed = record.hasProcessedItems();
    title_ = Paint::qs(L(outcome == CleanupOutcomeState::empty ? std::string(record.titleKey()) : P::titleKey(record)));
    freed_ = Paint::qs(P::sizeText(record));
    setText(title_);
    setAccessibleName(title_);
    setToolTip(Paint::qs(L("home.history.details")));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    Keyboard::setListRow(this);
    setMinimumHeight(61);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    icon_ = outcomeIcon(outcome);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Paint::label(title_, Theme::Typography::secondaryStrong(), Theme::ink()));
    // The result text joins the date and item count only for a record with issues, so a clean run
    // keeps the short caption.
    std::string caption = LDate(record.date, DateStyle::shortStyle, DateStyle::shortStyle) + " \u00B7 " +
                          LP("home.stat.itemsCount", record.displayItemCount());
    if (P::hasIssues(record)) caption += " \u00B7 " + L(P::resultKey(record));
    caption_ = Paint::qs(caption);
    texts->addWidget(Paint::label(caption_, Theme::Typography::caption(), Theme::muted(), true));
    row->addLayout(texts, 1);
    // Green needs both processed items and a size of zero or more; a negative freedBytes, from
    // files that grew, stays muted.
    auto* freed = Paint::label(freed_, Theme::Typography::monospacedDigits(Theme::Typography::bodyStrong()),
                               processed && record.freedBytes >= 0 ? Theme::greenDark() : Theme::muted());
    row->addWidget(freed, 0, Qt::AlignVCenter);
    // Must come after the last addWidget: findChildren reaches only widgets already parented to
    // the row, and one missed here would stay the mouse target in place of the button.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString HomeHistoryRow::titleText() const { return title_; }
QString HomeHistoryRow::freedText() const { return freed_; }
QString HomeHistoryRow::captionText() const { return caption_; }

// QAbstractButton leaves this pure virtual, so a body is required; the child widgets draw the
// content.
void HomeHistoryRow::paintEvent(QPaintEvent*) {}

}  // namespace tessary

#include "moc_HomeHistoryRow.cpp"
