/*
 * Lays out the top of a dialog and leaves the column, row, name and button in public members, so
 * that the caller can go on filling the same layouts.
 */
#include "ui/video/VideoSheetHeader.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/theme/Theme.h"

namespace tessary {

VideoSheetHeader::VideoSheetHeader(QDialog& sheet, const QString& fileName, const QFont& font, int padding) {
    // This becomes the sheet's own layout, so the sheet must not have one yet: Qt refuses a
    // second.
    column = new QVBoxLayout(&sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row = new QHBoxLayout;
    row->setContentsMargins(padding, padding, padding, padding);
    name = new ElidedLabel(fileName, font, Theme::ink());
    // The name takes all the spare width, which keeps the button at the right edge and elides the
    // name first.
    row->addWidget(name, 1);
    auto* button = new SecondaryButton(std::nullopt, Paint::qs(L("common.close")), 30);
    button->setObjectName(QStringLiteral("closeButton"));
    QObject::connect(button, &QAbstractButton::clicked, &sheet, &QDialog::reject);
    close = button;
    row->addWidget(button);
    column->addLayout(row);
}

}  // namespace tessary
