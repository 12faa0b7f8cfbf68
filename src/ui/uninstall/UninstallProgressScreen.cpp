/*
 * Shows a busy bar over a title and an optional detail line, centred between two stretches. The
 * screen has no link to the uninstall's state: its owner passes new texts through setTexts(),
 * which also sizes and shows or hides the detail.
 */
#include "ui/uninstall/UninstallProgressScreen.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

UninstallProgressScreen::UninstallProgressScreen(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 0, 36, 0);
    column->setSpacing(18);
    column->addStretch();
    auto* bar = new QProgressBar;
    // The range 0 to 0 gives a moving bar with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 8);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    title_ = Paint::label(title, Theme::Typography::system(15, QFont::DemiBold), Theme::ink(), true);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    detail_ = Paint::label({}, Theme::Typography::secondary(), Theme::muted(), true);
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setFixedWidth(440);
    detail_->hide();
    column->addWidget(detail_, 0, Qt::AlignHCenter);
    column->addStretch();
}

void UninstallProgressScreen::setTexts(const QString& title, const std::optional<QString>& detail) {
    title_->setText(title);
    // The text must be set before the height is measured from it. The fixed width of 440 makes
    // width() right even before the first layout.
    detail_->setText(detail.value_or(QString()));
    // Wrapped to its fixed width, it takes the height its lines need.
    detail_->setFixedHeight(std::max(0, detail_->heightForWidth(detail_->width())));
    detail_->setVisible(detail.has_value());
}

QString UninstallProgressScreen::titleText() const { return title_->text(); }

std::optional<QString> UninstallProgressScreen::detailText() const {
    // Hidden means no detail was given; an empty but present detail is shown and returned as empty
    // text.
    if (detail_->isHidden()) return std::nullopt;
    return detail_->text();
}

}  // namespace tessary

#include "moc_UninstallProgressScreen.cpp"
