/*
 * Shows the chosen entry on a button and keeps the entries in a popup menu that is built once, at
 * first use. A click goes through openMenu to menu(), and picking an entry emits `chosen` with its
 * id. The pick itself leaves the button's text and selectedID_ alone: the owner answers with
 * setSelected, which brings text, id and check marks into line.
 */
#include "ui/settings/SelectionMenu.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <algorithm>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr int kMinWidth = 112;
constexpr int kMinHeight = 28;
constexpr double kChevronSize = 12;

}  // namespace

// The text and the id are taken as given and not looked up in the entries, so the caller must pass
// a pair that belongs together.
SelectionMenu::SelectionMenu(const QString& title, std::vector<Entry> entries, const QString& selectedText,
                             const QString& selectedID, QWidget* parent)
    : QAbstractButton(parent), entries_(std::move(entries)), selectedID_(selectedID) {
    setText(selectedText);
    setFont(Theme::Typography::body());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setAccessibleDescription(selectedText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SelectionMenu::openMenu);
}

void SelectionMenu::setSelected(const QString& text, const QString& id) {
    selectedID_ = id;
    setText(text);
    setAccessibleDescription(text);
    if (menu_ != nullptr) {
        const auto actions = menu_->actions();
        // Actions were added in the order of the entries, so one index serves both lists.
        // setChecked fires `toggled`, not `triggered`, and therefore emits no `chosen`.
        for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(entries_.size()); ++i) {
            actions[i]->setChecked(entries_[static_cast<std::size_t>(i)].id == id);
        }
    }
    // The size policy is fixed and the size hint follows the text, so the layout has to ask for
    // the hint again.
    updateGeometry();
    update();
}

QMenu* SelectionMenu::menu() {
    if (menu_ != nullptr) return menu_;
    menu_ = new QMenu(this);
    // One group of exclusive entries: the menu marks the chosen one as the
    // single answer it is, not as one of several boxes that could be ticked.
    auto* group = new QActionGroup(menu_);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const auto& entry : entries_) {
        QAction* action = menu_->addAction(entry.label);
        action->setCheckable(true);
        group->addAction(action);
        action->setChecked(entry.id == selectedID_);
        connect(action, &QAction::triggered, this, [this, id = entry.id] { emit chosen(id); });
    }
    return menu_;
}

void SelectionMenu::openMenu() {
    QMenu* shown = menu();
    // popup returns at once, unlike exec, so the loop below runs while the menu is open.
    shown->popup(mapToGlobal(QPoint(0, height())));
    // The arrow keys start from the chosen entry, not from the top.
    for (QAction* action : shown->actions()) {
        if (action->isChecked()) shown->setActiveAction(action);
    }
}

QSize SelectionMenu::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // With a chevron 12 wide, a text of 60 needs 84 and is raised to 112, while a text of 120 gets
    // 144.
    const int width = textWidth + static_cast<int>(Paint::symbolWidth(kChevronSize)) + 12;
    return {std::max(kMinWidth, width), std::max(kMinHeight, fontMetrics().height() + 8)};
}

QSize SelectionMenu::minimumSizeHint() const { return sizeHint(); }

void SelectionMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) Paint::roundedRect(p, QRectF(rect()), 6, Theme::pillBg());
    const double chevron = Paint::symbolWidth(kChevronSize);
    // At a width of text + chevron + 12 this leaves the text 2 more than it needs, and the chevron
    // starts 2 after the rectangle ends.
    const QRectF textRect(4, 0, width() - chevron - 10, height());
    p.setPen(isEnabled() ? Theme::ink() : Theme::faint());
    p.setFont(font());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, text());
    Paint::symbol(p, QRectF(width() - chevron - 4, 0, chevron, height()), "chevron.up.chevron.down", kChevronSize,
                  Theme::muted());
}

}  // namespace tessary

#include "moc_SelectionMenu.cpp"
