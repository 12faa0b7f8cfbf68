/*
 * Puts a row of tabs over a stack of pages, with one index linking a title to its page. Texts are
 * looked up while the widgets are built, so a new language is shown by discarding the pages and
 * building them again in rebuild. That runs once from the constructor and then after each
 * announced language change, carrying over the shown tab and the keyboard focus of the language
 * menu.
 */
#include "ui/settings/SettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/settings/SettingsState.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "ui/components/Paint.h"
#include "ui/components/SegmentedControl.h"
#include "ui/settings/MediaSettingsPage.h"
#include "ui/settings/PermissionsSettingsPage.h"
#include "ui/settings/SelectionMenu.h"
#include "ui/settings/SettingRow.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/UpdatesSettingsPage.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The order must match the order in which rebuild adds the pages, since a tab's index is used
// directly as the page's index.
constexpr const char* kTabs[] = {"settings.tab.general", "settings.tab.media", "settings.tab.permissions",
                                 "settings.tab.updates"};

// The content widget has margins of its own because the card adds none around its rows.
QWidget* aboutCard() {
    auto* card = new SettingsCard;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    column->addWidget(Paint::label(Paint::qs(L("settings.about")), Theme::Typography::bodyStrong(), Theme::ink()));
    column->addWidget(
        Paint::label(Paint::qs(L("settings.about.desc")), Theme::Typography::system(12.5), Theme::muted(), true));
    card->addRow(content);
    return card;
}

}  // namespace

// A code that is not among the supported languages gets the same label as the system choice.
QString SettingsView::languageLabel(const std::string& selection) {
    if (selection != LocalizationManager::kSystem) {
        for (const auto& language : LocalizationManager::supported()) {
            if (language.code == selection) return Paint::qs(std::string(language.name));
        }
    }
    return Paint::qs(L("settings.language.system"));
}

SettingsView::SettingsView(SettingsState& state, UpdateService& updates, int selectedTab, QWidget* parent)
    : QWidget(parent), state_(state), updates_(updates) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::canvas());
    setPalette(pal);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(18, 18, 18, 18);
    frame->setSpacing(16);
    // Over the cards and as wide as they are: the pages inset their cards
    // by a few points.
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(6, 0, 6, 0);
    tabs_ = new SegmentedControl({});
    tabs_->setMaximumWidth(SettingsCard::kMaxWidth);
    tabRow->addWidget(tabs_, 1);
    tabRow->addStretch();
    frame->addLayout(tabRow);
    pages_ = new QStackedWidget;
    frame->addWidget(pages_, 1);
    connect(tabs_, &SegmentedControl::chosen, pages_, &QStackedWidget::setCurrentIndex);
    // The tabs and the stack must exist by now, as rebuild fills both. It also has to come before
    // the tab is selected: with an empty stack every index would be refused.
    rebuild();
    setSelectedTab(selectedTab);
    // Queued: the change is announced from inside the language menu, which
    // the rebuild replaces.
    connect(&state_, &SettingsState::languageSelectionChanged, this, &SettingsView::rebuild, Qt::QueuedConnection);
}

int SettingsView::selectedTab() const { return pages_->currentIndex(); }

void SettingsView::setSelectedTab(int tab) {
    // With four pages, 0 to 3 are accepted; -1 or 4 leaves the shown tab as it is. From the
    // constructor that means the first tab, which rebuild has already selected.
    if (tab < 0 || tab >= pages_->count()) return;
    tabs_->setCurrent(tab);
    pages_->setCurrentIndex(tab);
}

void SettingsView::rebuild() {
    setWindowTitle(Paint::qs(L("nav.settings")));
    // Read before the pages go, since removing them changes the index. On the first run the stack
    // is empty and reports -1, which becomes 0.
    const int shown = std::max(0, pages_->currentIndex());
    // The language is chosen from the menu this rebuild replaces: the
    // keyboard stays on its successor instead of falling to the tabs.
    const bool languageHadFocus = languageMenu_ != nullptr && languageMenu_->hasFocus();
    while (pages_->count() > 0) {
        // Always the first page, because the others move down after each removal.
        QWidget* page = pages_->widget(0);
        pages_->removeWidget(page);
        // removeWidget only takes the page out of the stack and does not delete it. Deletion waits
        // for the event loop.
        page->deleteLater();
    }
    // generalPage also points languageMenu_ at the new menu, so the focus call at the end reaches
    // the successor and not the page being discarded.
    for (QWidget* page : {generalPage(), static_cast<QWidget*>(new MediaSettingsPage(state_)),
                          static_cast<QWidget*>(new PermissionsSettingsPage(state_)),
                          static_cast<QWidget*>(new UpdatesSettingsPage(updates_))})
        pages_->addWidget(page);
    std::vector<QString> titles;
    for (const char* key : kTabs) titles.push_back(Paint::qs(L(key)));
    tabs_->setTitles(std::move(titles));
    // Needs the new pages and titles in place, and comes before the focus call so that the page
    // holding the menu is current again.
    setSelectedTab(shown);
    if (languageHadFocus) languageMenu_->setFocus(Qt::PopupFocusReason);
}

QWidget* SettingsView::generalPage() {
    auto* page = new SettingsPage;
    const std::string selection = state_.languageSelection();
    // The system choice comes first, followed by the supported languages in their own order.
    std::vector<SelectionMenu::Entry> entries = {
        {Paint::qs(std::string(LocalizationManager::kSystem)), Paint::qs(L("settings.language.system"))}};
    for (const auto& language : LocalizationManager::supported()) {
        entries.push_back({Paint::qs(std::string(language.code)), Paint::qs(std::string(language.name))});
    }
    const QString title = Paint::qs(L("settings.language"));
    languageMenu_ = new SelectionMenu(title, std::move(entries), languageLabel(selection), Paint::qs(selection));
    // Nothing calls setSelected on this menu. A new choice shows because the rebuild creates
    // another menu from the state's selection.
    connect(languageMenu_, &SelectionMenu::chosen, &state_,
            [this](const QString& code) { state_.setLanguage(code.toStdString()); });
    auto* language = new SettingsCard;
    language->addRow(new SettingRow("globe", title, Paint::qs(L("settings.language.hint")), languageMenu_));
    page->addCard(language);
    page->addCard(aboutCard());
    return page;
}

}  // namespace tessary

#include "moc_SettingsView.cpp"
