/*
 * Lays out icon, texts and control in one horizontal line and creates no widget for an absent icon
 * or hint. The layout makes the control a child of the row, which then owns it.
 */
#include "ui/settings/SettingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

SettingRow::SettingRow(std::optional<std::string> icon, const QString& title, const QString& hint, QWidget* control,
                       QWidget* parent)
    : QWidget(parent), control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    if (icon) row->addWidget(new IconBox(*icon, Theme::blue(), Theme::iconBoxBlue(), 34, 16, 9), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = Paint::label(title, Theme::Typography::bodyStrong(), Theme::ink());
    texts->addWidget(title_);
    // Without a hint the label is not created and hint_ stays null, so users of hintLabel must
    // allow for that.
    if (!hint.isEmpty()) {
        hint_ = Paint::label(hint, Theme::Typography::system(11.5), Theme::muted(), true);
        texts->addWidget(hint_);
    }
    // The texts alone stretch, which pushes the control to the trailing edge.
    row->addLayout(texts, 1);
    // This comes on top of the layout's own spacing of 12.
    row->addSpacing(12);
    if (control_ != nullptr) row->addWidget(control_, 0, Qt::AlignVCenter | Qt::AlignRight);
}

QWidget* SettingRow::statusAndButton(QLabel* status, QWidget* button) {
    auto* control = new QWidget;
    auto* column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The cast gives both elements one type, which the braced list needs.
    for (QWidget* part : {static_cast<QWidget*>(status), button}) {
        part->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        column->addWidget(part, 0, Qt::AlignRight);
    }
    return control;
}

}  // namespace tessary

#include "moc_SettingRow.cpp"
