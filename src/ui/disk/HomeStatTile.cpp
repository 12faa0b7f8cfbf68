/*
 * Lays out a fixed-height statistics tile and lets its value text be replaced later. The
 * constructor picks the value's font from numericValue, and setValueText changes only the text, so
 * a tile keeps the style it was built with.
 */
#include "ui/disk/HomeStatTile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

HomeStatTile::HomeStatTile(std::string icon, QColor color, QColor background, const QString& label,
                           const QString& value, bool numericValue, QWidget* parent)
    : Card(parent), numeric_(numericValue) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    row->addWidget(new IconBox(std::move(icon), std::move(color), std::move(background), 40, 18, 10), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* labelText = Paint::label(label, Theme::Typography::system(13), Theme::muted(), true);
    // Fixed heights for label and value keep the values level across tiles, whether a label takes
    // one line or two. With spacing and margins the content comes to 14 + 34 + 4 + 50 + 14 = 116
    // high.
    labelText->setFixedHeight(34);
    labelText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    value_ = Paint::label(value, numericValue ? Theme::Typography::value() : Theme::Typography::bodyStrong(),
                          Theme::ink(), true);
    value_->setFixedHeight(50);
    value_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    texts->addWidget(labelText);
    texts->addWidget(value_);
    row->addLayout(texts, 1);
}

QString HomeStatTile::valueText() const { return value_->text(); }
void HomeStatTile::setValueText(const QString& value) { value_->setText(value); }

}  // namespace tessary

#include "moc_HomeStatTile.cpp"
