/*
 * Lays out a gradient card from a content value taken at construction: a header, a description, a
 * metric and one or two buttons. Clicks are passed on as the card's own signals, so the host
 * decides what they do. The widget is larger than the visible card by the shadow's room, which the
 * constructor adds to the margins and the minimum height and paintEvent() takes off again to find
 * the card. resizeEvent() switches the buttons between a row and a stack.
 */
#include "ui/disk/HeroEntryCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/Paint.h"
#include "ui/disk/HeroCtaButton.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr double kRadius = 18;
// The card's shadow, drawn inside the widget: the card leaves the room it
// spreads over on every side.
constexpr double kShadowBlur = 12;
constexpr double kShadowDown = 6;
// Derived from the blur and the offset, so a change to either carries through to the margins, the
// minimum height and the painted card together.
const QMargins kShadowRoom = Paint::shadowMargins(kShadowBlur, kShadowDown);

class IconTile final : public QWidget {
public:
    explicit IconTile(std::string icon) : icon_(std::move(icon)) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Paint::roundedRect(p, QRectF(rect()), 10, Theme::white(0.16));
        Paint::symbol(p, QRectF(rect()), icon_, 20, Theme::white());
    }

private:
    std::string icon_;
};

}  // namespace

HeroEntryCard::HeroEntryCard(Content content, QWidget* parent) : QWidget(parent), content_(std::move(content)) {
    setMinimumHeight(270 + kShadowRoom.top() + kShadowRoom.bottom());
    // Narrower than its buttons side by side the card stacks them instead
    // (resizeEvent), so its buttons never set the window's minimum width.
    setMinimumWidth(300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24 + kShadowRoom.left(), 24 + kShadowRoom.top(), 24 + kShadowRoom.right(),
                               14 + kShadowRoom.bottom());
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconTile(content_.icon));
    header->addWidget(Paint::label(content_.title, Theme::Typography::system(22, QFont::Bold), Theme::white()), 1);
    column->addLayout(header);

    auto* desc = Paint::label(content_.desc, Theme::Typography::system(13.5), Theme::white(), true);
    column->addWidget(desc);
    // Spare height collects here, which holds the metric and the buttons at the bottom however
    // short the description is. The fixed spacing after it keeps a gap when there is no height to
    // spare.
    column->addStretch();
    column->addSpacing(8);

    auto* metric = new QVBoxLayout;
    metric->setSpacing(4);
    metric->addWidget(
        Paint::label(content_.metricLabel, Theme::Typography::system(12, QFont::DemiBold), Theme::white()));
    // Both branches set metric_, so metricText() has a label to read in either case and returns
    // the empty text when there is no value.
    if (content_.metricValue) {
        metric_ = Paint::label(*content_.metricValue, Theme::Typography::system(38, QFont::Black), Theme::white());
        metric->addWidget(metric_);
    } else {
        metric_ = Paint::label(content_.emptyText, Theme::Typography::system(17, QFont::DemiBold), Theme::white());
        metric_->setContentsMargins(0, 8, 0, 8);
        metric->addWidget(metric_);
    }
    column->addLayout(metric);

    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    buttons_ = buttons;
    buttons->setSpacing(9);
    primary_ = new HeroCtaButton(content_.ctaIcon, content_.ctaTitle, content_.ctaColor, true);
    primary_->setToolTip(content_.ctaHelp);
    buttons->addWidget(primary_, 0, Qt::AlignLeft);
    connect(primary_, &QAbstractButton::clicked, this, &HeroEntryCard::primaryClicked);
    if (content_.secondaryTitle) {
        secondary_ =
            new HeroCtaButton(content_.secondaryIcon.value_or(""), *content_.secondaryTitle, Theme::white(), false);
        secondary_->setToolTip(content_.secondaryHelp);
        buttons->addWidget(secondary_, 0, Qt::AlignLeft);
        connect(secondary_, &QAbstractButton::clicked, this, &HeroEntryCard::secondaryClicked);
    }
    buttons->addStretch();
    column->addLayout(buttons);
}

QString HeroEntryCard::metricText() const { return metric_->text(); }

// Stacks the buttons when they don't fit side by side. With hints of 150 and 120 the row needs 150
// + 9 + 120 = 279: room for 279 keeps the row, 278 stacks it. The hints depend on title, icon and
// font, not on the current direction, so switching cannot flip the result back and forth. A single
// button needs no choice.
void HeroEntryCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!secondary_) return;
    const QMargins m = layout()->contentsMargins();
    const int room = width() - m.left() - m.right();
    const int sideBySide = primary_->sizeHint().width() + buttons_->spacing() + secondary_->sizeHint().width();
    const auto direction = sideBySide > room ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (buttons_->direction() != direction) buttons_->setDirection(direction);
}

void HeroEntryCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The gradient is fitted to the visible card, not to the widget. The shadow is drawn first, so
    // that the card covers the part beneath it.
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(kShadowRoom));
    Paint::shadow(p, card, kRadius, content_.shadow, kShadowBlur, kShadowDown);
    Paint::roundedRect(p, card, kRadius, content_.gradient.over(card));
}

}  // namespace tessary

#include "moc_HeroEntryCard.cpp"
