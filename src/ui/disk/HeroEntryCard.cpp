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
// Room for the card's shadow (18 blur, 12 down) inside the widget.
constexpr int kShadowRoom = 20;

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
    setMinimumHeight(270 + kShadowRoom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24 + kShadowRoom - 10);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconTile(content_.icon));
    header->addWidget(Paint::label(content_.title, Theme::Typography::system(22, QFont::Bold), Theme::white()), 1);
    column->addLayout(header);

    auto* desc = Paint::label(content_.desc, Theme::Typography::system(13.5), Theme::white(), true);
    column->addWidget(desc);
    column->addStretch();
    column->addSpacing(8);

    auto* metric = new QVBoxLayout;
    metric->setSpacing(4);
    metric->addWidget(
        Paint::label(content_.metricLabel, Theme::Typography::system(12, QFont::DemiBold), Theme::white()));
    if (content_.metricValue) {
        metric_ = Paint::label(*content_.metricValue, Theme::Typography::system(38, QFont::Black), Theme::white());
        metric->addWidget(metric_);
    } else {
        metric_ = Paint::label(content_.emptyText, Theme::Typography::system(17, QFont::DemiBold), Theme::white());
        metric_->setContentsMargins(0, 8, 0, 8);
        metric->addWidget(metric_);
    }
    column->addLayout(metric);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(9);
    primary_ = new HeroCtaButton(content_.ctaIcon, content_.ctaTitle, content_.ctaColor, true);
    primary_->setToolTip(content_.ctaHelp);
    buttons->addWidget(primary_);
    connect(primary_, &QAbstractButton::clicked, this, &HeroEntryCard::primaryClicked);
    if (content_.secondaryTitle) {
        secondary_ =
            new HeroCtaButton(content_.secondaryIcon.value_or(""), *content_.secondaryTitle, Theme::white(), false);
        secondary_->setToolTip(content_.secondaryHelp);
        buttons->addWidget(secondary_);
        connect(secondary_, &QAbstractButton::clicked, this, &HeroEntryCard::secondaryClicked);
    }
    buttons->addStretch();
    column->addLayout(buttons);
}

QString HeroEntryCard::metricText() const { return metric_->text(); }

void HeroEntryCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF card = QRectF(rect()).adjusted(0, 0, 0, -kShadowRoom);
    Paint::shadow(p, card, kRadius, content_.shadow, 18, 12);
    Paint::roundedRect(p, card, kRadius, content_.gradient.over(card));
}

}  // namespace tessary
