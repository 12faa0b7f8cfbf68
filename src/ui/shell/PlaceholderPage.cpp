/*
 * Shows a title in the middle of an otherwise empty page, and keeps the text for title().
 */
#include "ui/shell/PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    auto* column = new QVBoxLayout(this);
    // This stretch and the one below share the spare height equally; the label's alignment centres
    // it sideways.
    column->addStretch();
    auto* label = Paint::label(title, Theme::Typography::pageTitle(), Theme::muted());
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch();
}

}  // namespace tessary

#include "moc_PlaceholderPage.cpp"
