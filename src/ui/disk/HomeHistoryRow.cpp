#include "ui/disk/HomeHistoryRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/IconBox.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

HomeHistoryRow::HomeHistoryRow(const CleanRecord& record, QWidget* parent) : QAbstractButton(parent), id_(record.id) {
    const bool processed = record.hasProcessedItems();
    title_ = Paint::qs(L(record.titleKey()));
    freed_ = Paint::qs(formatBytes(record.freedBytes));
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
    icon_ = processed ? new IconBox("checkmark", Theme::greenDark(), Theme::greenBg(), 28, 13, 9)
                      : new IconBox("minus", Theme::muted(), Theme::surface(), 28, 13, 9);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Paint::label(title_, Theme::Typography::secondaryStrong(), Theme::ink()));
    const std::string caption = LDate(record.date, DateStyle::shortStyle, DateStyle::shortStyle) + " \u00B7 " +
                                LP("home.stat.itemsCount", record.displayItemCount());
    texts->addWidget(Paint::label(Paint::qs(caption), Theme::Typography::caption(), Theme::muted(), true));
    row->addLayout(texts, 1);
    auto* freed = Paint::label(freed_, Theme::Typography::monospacedDigits(Theme::Typography::bodyStrong()),
                               processed ? Theme::greenDark() : Theme::muted());
    row->addWidget(freed, 0, Qt::AlignVCenter);
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString HomeHistoryRow::titleText() const { return title_; }
QString HomeHistoryRow::freedText() const { return freed_; }

void HomeHistoryRow::paintEvent(QPaintEvent*) {}

}  // namespace tessary

#include "moc_HomeHistoryRow.cpp"
