/*
 * Lays out the sidebar as one column: the brand button with its menu, the section rows, the
 * settings row and the disk usage block. Clicks leave as signals and change nothing here; the
 * highlight moves only when the owner answers with setFigures. That method is the single way in
 * for the current section and the disk numbers, while the update action has setters of its own.
 */
#include "ui/shell/SidebarView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/AppEdition.h"
#include "core/i18n/Localization.h"
#include "core/model/ModelEnum.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/shell/DiskUsageBar.h"
#include "ui/shell/NavRow.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The brand mark: the product has no logo image on Linux yet, so the mark is
// drawn: the blue gradient tile with the sparkles symbol.
class BrandMark final : public QWidget {
public:
    BrandMark() { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF r(rect());
        Paint::roundedRect(p, r, 9, Theme::blueGradient().over(r));
        Paint::symbol(p, r, "sparkles", 18, Theme::white());
    }
};

// The brand block as one button: a click opens the program's menu under it.
class BrandButton final : public QAbstractButton {
public:
    BrandButton() { setCursor(Qt::PointingHandCursor); }

protected:
    // QAbstractButton leaves this pure virtual, so it has to exist. It paints nothing because the
    // mark and labels laid out inside the button are what shows, and their layout also gives the
    // button its size.
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

SidebarView::DiskUsage SidebarView::diskUsage(std::int64_t total, std::int64_t used) {
    DiskUsage u;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. With a
    // total of 500, a used value of 620 becomes 500 and one of -5 becomes 0; a total of -1 gives
    // 0.
    u.used = std::clamp<std::int64_t>(used, 0, std::max<std::int64_t>(total, 0));
    // An unknown or zero total yields an empty bar instead of a division by zero. Otherwise the
    // clamp above keeps the fraction within 0 to 1, for example 125 of 500 gives 0.25.
    u.fraction = total > 0 ? static_cast<double>(u.used) / static_cast<double>(total) : 0;
    return u;
}

SidebarView::SidebarView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(6);

    auto* brandButton = new BrandButton;
    brandButton->setAccessibleName(Paint::qs(AppEdition::displayName()));
    brand_ = brandButton;
    auto* brand = new QHBoxLayout(brandButton);
    brand->setContentsMargins(4, 6, 4, 14);
    brand->setSpacing(10);
    brand->addWidget(new BrandMark);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(
        Paint::label(Paint::qs(AppEdition::displayName()), Theme::Typography::sectionTitle(), Theme::ink()));
    names->addWidget(Paint::label(Paint::qs(AppEdition::versionLine()), Theme::Typography::caption(), Theme::muted()));
    brand->addLayout(names, 1);
    column->addWidget(brandButton);
    auto* menu = new QMenu(this);
    checkForUpdates_ = menu->addAction(Paint::qs(L("settings.update.check")));
    // Stays disabled until setCanCheckForUpdates(true) arrives.
    checkForUpdates_->setEnabled(false);
    connect(checkForUpdates_, &QAction::triggered, this, &SidebarView::checkForUpdatesRequested);
    // The point (0, height) is the button's lower left corner, turned into screen coordinates for
    // the menu. popup returns at once, so the click handler does not block while the menu is open.
    connect(brandButton, &QAbstractButton::clicked, this,
            [brandButton, menu] { menu->popup(brandButton->mapToGlobal(QPoint(0, brandButton->height()))); });

    auto* caption =
        Paint::label(Paint::qs(L("sidebar.section.clean")), Theme::Typography::captionStrong(), Theme::muted());
    caption->setContentsMargins(11, 0, 11, 2);
    column->addWidget(caption);

    for (const NavSection section : allCases<NavSection>()) {
        // Settings gets its own row below the stretch and is kept out of rows_. So row() returns
        // null for it and setFigures never highlights it.
        if (section == NavSection::settings) continue;
        auto* row = new NavRow(section, 9);
        // The section is captured by value, since the loop variable is gone by the time of a
        // click.
        connect(row, &QAbstractButton::clicked, this, [this, section] { emit sectionChosen(section); });
        rows_[section] = row;
        column->addWidget(row);
    }
    // Takes up the spare height, which pushes the settings row and the disk block to the bottom.
    column->addStretch(1);

    settings_ = new NavRow(NavSection::settings, 8);
    connect(settings_, &QAbstractButton::clicked, this, &SidebarView::settingsRequested);
    auto* settingsHolder = new QVBoxLayout;
    settingsHolder->setContentsMargins(0, 0, 0, 2);
    settingsHolder->addWidget(settings_);
    column->addLayout(settingsHolder);

    auto* disk = new QVBoxLayout;
    disk->setContentsMargins(11, 11, 11, 11);
    disk->setSpacing(8);
    auto* diskHeader = new QHBoxLayout;
    diskHeader->setSpacing(7);
    diskHeader->addWidget(new SymbolView("internaldrive", 14, Theme::muted()));
    diskName_ = Paint::label(QString(), Theme::Typography::bodyStrong(), colorFromHex(0x334155));
    diskHeader->addWidget(diskName_, 1);
    disk->addLayout(diskHeader);
    bar_ = new DiskUsageBar;
    disk->addWidget(bar_);
    diskText_ = Paint::label(QString(), Theme::Typography::caption(), Theme::muted());
    disk->addWidget(diskText_);
    column->addLayout(disk);

    // Fills the labels and the bar from the default figures, so the sidebar is complete before the
    // owner sends real ones. It must come after the rows, bar and labels are created.
    setFigures(figures_);
    // at() throws if the starting section has no row, so the default must not be settings.
    rows_.at(figures_.nav)->setSelected(true);
}

void SidebarView::setFigures(const SidebarFigures& figures) {
    figures_ = figures;
    // Visits every row, so the old highlight is cleared in the same pass that sets the new one. A
    // section without a row leaves none highlighted.
    for (auto& [section, row] : rows_) row->setSelected(section == figures.nav);
    const DiskUsage usage = diskUsage(figures.diskTotal, figures.diskUsed);
    diskName_->setText(Paint::qs(figures.diskDisplayName));
    bar_->setFraction(usage.fraction);
    diskText_->setText(Paint::qs(L("sidebar.diskUsed", formatGB(usage.used), formatGB(figures.diskTotal))));
}

NavRow* SidebarView::row(NavSection section) const {
    const auto it = rows_.find(section);
    return it == rows_.end() ? nullptr : it->second;
}

void SidebarView::setCanCheckForUpdates(bool can) { checkForUpdates_->setEnabled(can); }

void SidebarView::setUpdatesUnavailableReason(const QString& reason) {
    checkForUpdates_->setToolTip(reason);
    checkForUpdates_->setStatusTip(reason);
    // A QMenu hides its actions' tooltips unless told otherwise. They are switched off again for
    // an empty reason, because an action without a tooltip falls back to its own text. The cast
    // relies on the action having been created by the menu, which makes the menu its parent.
    if (auto* menu = qobject_cast<QMenu*>(checkForUpdates_->parent())) menu->setToolTipsVisible(!reason.isEmpty());
}

QString SidebarView::diskNameText() const { return diskName_->text(); }
QString SidebarView::diskUsageText() const { return diskText_->text(); }

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::sidebarBg());
    // The line above the usage block and the trailing edge line.
    const int diskTop = diskName_->parentWidget() ? diskName_->geometry().top() - 11 : 0;
    // The 11 taken off the name's top is the usage block's upper margin: a name at y 600 puts the
    // line at 589. The position is read at each paint, so the line follows the block when the
    // window's height changes.
    p.fillRect(QRect(10, diskTop, width() - 20, 1), Theme::border());
    p.fillRect(QRect(width() - 1, 0, 1, height()), Theme::border());
}

}  // namespace tessary

#include "moc_SidebarView.cpp"
