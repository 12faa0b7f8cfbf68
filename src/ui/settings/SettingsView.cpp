#include "ui/settings/SettingsView.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <vector>

#include "app/settings/SettingsState.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "ui/components/Paint.h"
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

struct Tab {
    const char* key;
    const char* symbol;
};
constexpr Tab kTabs[] = {
    {"settings.tab.general", "gearshape"},
    {"settings.tab.media", "photo.on.rectangle.angled"},
    {"settings.tab.permissions", "lock.shield"},
    {"settings.tab.updates", "arrow.triangle.2.circlepath"},
};

QIcon symbolIcon(const std::string& name) {
    constexpr int side = 16;
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    Paint::symbol(p, QRectF(0, 0, side, side), name, side, Theme::navText());
    return QIcon(pixmap);
}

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
    tabs_ = new QTabWidget;
    tabs_->setDocumentMode(true);
    frame->addWidget(tabs_);
    rebuild();
    setSelectedTab(selectedTab);
    // Queued: the change is announced from inside the language menu, which
    // the rebuild replaces.
    connect(&state_, &SettingsState::languageSelectionChanged, this, &SettingsView::rebuild, Qt::QueuedConnection);
}

int SettingsView::selectedTab() const { return tabs_->currentIndex(); }
void SettingsView::setSelectedTab(int tab) { tabs_->setCurrentIndex(tab); }

void SettingsView::rebuild() {
    setWindowTitle(Paint::qs(L("nav.settings")));
    const int shown = std::max(0, tabs_->currentIndex());
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        page->deleteLater();
    }
    QWidget* pages[] = {generalPage(), new MediaSettingsPage(state_), new PermissionsSettingsPage(state_),
                        new UpdatesSettingsPage(updates_)};
    for (std::size_t i = 0; i < std::size(kTabs); ++i) {
        tabs_->addTab(pages[i], symbolIcon(kTabs[i].symbol), Paint::qs(L(kTabs[i].key)));
    }
    tabs_->setCurrentIndex(shown);
}

QWidget* SettingsView::generalPage() {
    auto* page = new SettingsPage;
    const std::string selection = state_.languageSelection();
    std::vector<SelectionMenu::Entry> entries = {
        {Paint::qs(std::string(LocalizationManager::kSystem)), Paint::qs(L("settings.language.system"))}};
    for (const auto& language : LocalizationManager::supported()) {
        entries.push_back({Paint::qs(std::string(language.code)), Paint::qs(std::string(language.name))});
    }
    const QString title = Paint::qs(L("settings.language"));
    languageMenu_ = new SelectionMenu(title, std::move(entries), languageLabel(selection), Paint::qs(selection));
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
