/*
 * Shows what was found for the app being uninstalled and lets the user tick what should go. The
 * constructor builds the fixed frame once: a scrolling page with header, banner and an empty
 * column for sections, above a footer that stays put. Signals of the UninstallState then drive it:
 * new leftovers or a new target rebuild all rows, while a changed selection only updates ticks and
 * footer. The state owns the selection; a tick is passed to it, and what the footer shows is read
 * back from it. The lookups by item id point into the current rows, so they are emptied and
 * refilled with them.
 */
#include "ui/uninstall/UninstallDetailScreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/uninstall/UninstallState.h"
#include "core/i18n/Localization.h"
#include "ui/components/CapsuleLabel.h"
#include "ui/components/Card.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/uninstall/UninstallLayout.h"
#include "ui/uninstall/UninstallPresentation.h"

namespace tessary {
namespace {

using UninstallLayout::fill;
using UninstallLayout::hairline;

CapsuleLabel* tag(const std::string& text, const QColor& color, const QColor& background) {
    return new CapsuleLabel(Paint::qs(text), Theme::Typography::system(10.5, QFont::DemiBold), color, background);
}

// A path that ends in a slash has an empty filename: "/opt/foo" gives "foo", but "/opt/foo/" gives
// nothing, so the whole path is shown rather than a blank name.
std::string lastComponent(const ResidueItem& item) {
    const std::string name = item.url().filename().string();
    return name.empty() ? item.url().string() : name;
}

// Takes out and deletes the widgets of a layout.
void clearLayout(QVBoxLayout* layout) {
    // takeAt() shifts the remaining items down, so index 0 is taken until it returns null on the
    // empty layout. It also hands over the item, which is why the item is deleted here. Only
    // direct widgets are handled, which is enough for sections_, as it holds one box widget per
    // section.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() leaves the widget alive until control is back in the event loop.
            // Hiding it first keeps the old rows from showing among the new ones, and the delay
            // means a rebuild reached from a row's own signal does not destroy the sender while it
            // is still emitting.
            w->hide();
            w->deleteLater();
        }
        // Deleting the layout item does not delete its widget, so this does not clash with the
        // deferred deletion above.
        delete item;
    }
}

// A section's title and, for the system's own folders, a hint.
QHBoxLayout* sectionTitle(ResidueKind kind, const std::optional<LocalApp>& target, bool homeDotFolders) {
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(Paint::label(Paint::qs(UninstallPresentation::sectionTitle(kind, target, homeDotFolders)),
                                     Theme::Typography::system(13, QFont::Bold), Theme::muted()));
    // Null for every other kind, which then gets the title alone.
    const char* hint = kind == ResidueKind::systemLaunch  ? "uninstall.detail.sysLaunchHint"
                       : kind == ResidueKind::systemCrash ? "uninstall.detail.sysHint"
                                                          : nullptr;
    if (hint) titleRow->addWidget(Paint::label(Paint::qs(L(hint)), Theme::Typography::system(11), Theme::muted()));
    titleRow->addStretch();
    return titleRow;
}

// An item's name, its tags (weak match, sensitive, role, in use, needs the
// administrator), its path and what keeps it.
QVBoxLayout* residueTexts(const ResidueItem& item, const std::optional<std::string>& ownNote) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    nameLine->addWidget(
        Paint::label(Paint::qs(lastComponent(item)), Theme::Typography::system(13, QFont::Medium), Theme::ink()));
    // An item with this policy has its role tag in red instead of the muted colour, and it is the
    // only sort that can show the removal note handed in by the caller.
    const bool never = item.selectionPolicy == UninstallSelectionPolicy::never;
    if (item.weakMatch) nameLine->addWidget(tag(L("uninstall.weak"), Theme::muted(), Theme::pillBg()));
    if (item.sensitive) {
        nameLine->addWidget(tag(L("uninstall.sensitive"), Theme::amberDark(), Theme::amberBg2()));
    }
    if (item.role) {
        // The key is put together from the role's enum text, so each role needs a translation
        // under "uninstall.role." with exactly that text.
        nameLine->addWidget(tag(L(std::string("uninstall.role.") + std::string(Json::enumText(*item.role))),
                                never ? Theme::red() : Theme::muted(), never ? Theme::redBg() : Theme::pillBg()));
    }
    if (item.hasOtherOwner) nameLine->addWidget(tag(L("uninstall.shared.inUse"), Theme::red(), Theme::redBg()));
    if (item.needsAdmin) {
        nameLine->addWidget(tag(L("quick.status.admin"), Theme::amberDark(), Theme::amberBg2()));
    }
    nameLine->addStretch();
    texts->addLayout(nameLine);
    auto* path = Paint::label(Paint::qs(tildePath(item.url())), Theme::Typography::system(11), Theme::muted());
    path->setToolTip(Paint::qs(item.url().string()));
    texts->addWidget(path);
    // The line under the path is picked in this order: the caller's own note if the policy is
    // never, then the provider-managed text, then the never-touch text, else none. An item that is
    // both provider-managed and never therefore says "uninstall.providerManaged", unless it came
    // with an own note.
    const char* note = item.action == UninstallRuleAction::providerManaged ? "uninstall.providerManaged"
                       : never                                             ? "uninstall.neverTouch"
                                                                           : nullptr;
    // A desktop app that is not offered says who removes it instead.
    const std::string text = ownNote && never ? *ownNote : note ? L(note) : std::string();
    if (!text.empty()) {
        texts->addWidget(Paint::label(Paint::qs(text), Theme::Typography::system(10.5), Theme::muted()));
    }
    return texts;
}

}  // namespace

// The state is kept by reference and must outlive the screen. Header, banner, section column and
// footer all have to exist before rebuildSections() runs at the end, because it writes into labels
// that header() and footer() create.
UninstallDetailScreen::UninstallDetailScreen(UninstallState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* content = new QWidget;
    fill(content, Theme::white());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 26, 36, 26);
    column->setSpacing(16);
    column->addLayout(header());
    banner_ = fdaBanner();
    column->addWidget(banner_);
    sections_ = new QVBoxLayout;
    sections_->setSpacing(16);
    column->addLayout(sections_);
    column->addStretch();
    // The scroll area takes all the spare height, and the footer is added to the outer layout
    // after it, so the selection summary stays in view however long the list is.
    outer->addWidget(UninstallLayout::scrollArea(content), 1);

    outer->addWidget(hairline(Theme::line()));
    outer->addWidget(footer());

    // A new target needs the full rebuild too: the name, the notes, the section titles and the
    // note on the app's own row all depend on it.
    connect(&state_, &UninstallState::residuesChanged, this, &UninstallDetailScreen::rebuildSections);
    connect(&state_, &UninstallState::targetChanged, this, &UninstallDetailScreen::rebuildSections);
    connect(&state_, &UninstallState::selectionChanged, this, &UninstallDetailScreen::refreshSelection);
    connect(&state_, &UninstallState::fdaRequiredChanged, this, [this] { banner_->setVisible(state_.fdaRequired()); });
    // The signals report later changes only, so what the state already holds is drawn here.
    rebuildSections();
}

// Back, name and summary.
QHBoxLayout* UninstallDetailScreen::header() {
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    back_ = new SecondaryButton("chevron.left", Paint::qs(L("uninstall.back")), 36);
    connect(back_, &QAbstractButton::clicked, &state_, &UninstallState::backToList);
    // Escape does the same as a click on the back button.
    Keyboard::setEscapeAction(back_);
    header->addWidget(back_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // These three labels start empty; rebuildSections() fills them, and hides the removal note
    // when there is nothing to say.
    name_ = Paint::label({}, Theme::Typography::system(20, QFont::Bold), Theme::ink());
    summary_ = Paint::label({}, Theme::Typography::system(13), Theme::muted());
    removalNote_ = Paint::label({}, Theme::Typography::system(12), Theme::muted(), true);
    titles->addWidget(name_);
    titles->addWidget(summary_);
    titles->addWidget(removalNote_);
    header->addLayout(titles, 1);
    return header;
}

// Full Disk Access banner.
QWidget* UninstallDetailScreen::fdaBanner() {
    // The banner is built whether or not it is needed; afterwards only its visibility follows
    // fdaRequired().
    auto* banner = new Card(11, Theme::amberBg2(), Theme::amberBg2());
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(14, 12, 14, 12);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(new SymbolView("lock.shield", 15, Theme::amberDark()), 0, Qt::AlignTop);
    auto* bannerText = new QVBoxLayout;
    bannerText->setSpacing(4);
    bannerText->addWidget(Paint::label(Paint::qs(L("uninstall.fda.title")),
                                       Theme::Typography::system(13, QFont::DemiBold), Theme::ink()));
    bannerText->addWidget(
        Paint::label(Paint::qs(L("uninstall.fda.message")), Theme::Typography::system(12), Theme::muted(), true));
    bannerRow->addLayout(bannerText, 1);
    // Asked once, while the screen is built. Where the settings cannot be opened, the banner keeps
    // its text but has no button.
    if (state_.canOpenPrivacySettings()) {
        auto* settings = new SecondaryButton("arrow.up.forward.square", Paint::qs(L("uninstall.fda.action")), 32);
        connect(settings, &QAbstractButton::clicked, &state_, &UninstallState::openPrivacySettings);
        bannerRow->addWidget(settings, 0, Qt::AlignTop);
    }
    return banner;
}

// Selection, size, review.
QWidget* UninstallDetailScreen::footer() {
    auto* footer = new QWidget;
    fill(footer, Theme::white());
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(36, 14, 36, 14);
    auto* counts = new QVBoxLayout;
    counts->setSpacing(4);
    count_ = Paint::label({}, Theme::Typography::bodyStrong(), Theme::ink());
    counts->addWidget(count_);
    auto* method = new QHBoxLayout;
    method->setSpacing(6);
    method_ = Paint::label({}, Theme::Typography::secondary(), Theme::red());
    method->addWidget(method_);
    // This text is fixed; refreshSelection() only shows or hides the label.
    admin_ = Paint::label(Paint::qs("\u00B7 " + L("quick.status.admin")), Theme::Typography::secondary(),
                          Theme::amberDark());
    method->addWidget(admin_);
    method->addStretch();
    counts->addLayout(method);
    footerRow->addLayout(counts);
    footerRow->addStretch();
    size_ = Paint::label({}, Theme::Typography::monospacedDigits(Theme::Typography::value()), Theme::ink());
    size_->setContentsMargins(0, 0, 12, 0);
    footerRow->addWidget(size_);
    review_ = new PrimaryButton("checklist", Paint::qs(L("review.action")), 44);
    // The button owns the effect. refreshSelection() casts graphicsEffect() back to this very type
    // to dim the button, so another kind of effect must not be set here without changing that
    // cast.
    review_->setGraphicsEffect(new QGraphicsOpacityEffect(review_));
    connect(review_, &QAbstractButton::clicked, this, [this] {
        // With nothing selected no review is requested, whatever state the button is in. The items
        // are read from the state at the click, so the review reflects the selection of that
        // moment.
        if (state_.selectedIDs().empty()) return;
        emit reviewRequested(CleanupReview(state_.reviewItems()));
    });
    footerRow->addWidget(review_);
    return footer;
}

// Coming back to the program (after granting access in the settings) may
// have changed what the banner says.
bool UninstallDetailScreen::event(QEvent* event) {
    // Checked again only while access is still reported as required, so activating the window
    // costs nothing otherwise. If the answer changes, fdaRequiredChanged hides the banner. The
    // event goes on to QWidget in either case.
    if (event->type() == QEvent::WindowActivate && state_.fdaRequired()) state_.recheckFullDiskAccess();
    return QWidget::event(event);
}

// Brings header, banner, footer method and rows in line with the state, replacing every row.
// Without a target the name is empty and the removal note hidden.
void UninstallDetailScreen::rebuildSections() {
    const auto& residues = state_.residues();
    name_->setText(Paint::qs(state_.target() ? state_.target()->name : std::string()));
    // The summary counts everything found, including items that have no tick; the size of the
    // selection alone is in the footer.
    std::int64_t total = 0;
    for (const auto& r : residues) total += r.size();
    summary_->setText(
        Paint::qs(LP("uninstall.detail.summary", static_cast<std::int64_t>(residues.size()), formatBytes(total))));
    banner_->setVisible(state_.fdaRequired());
    std::string note;
    if (state_.target()) {
        // Either note may be absent. The line break is put in only before a second line, so two
        // notes become "a\nb" while a lone one has no break at either end.
        for (const auto& line : {UninstallPresentation::removalNote(*state_.target(), residues),
                                 UninstallPresentation::stayingNote(*state_.target())}) {
            if (line) note += (note.empty() ? "" : "\n") + *line;
        }
    }
    removalNote_->setText(Paint::qs(note));
    removalNote_->setVisible(!note.empty());
    method_->setText(Paint::qs(UninstallPresentation::methodText(state_.target(), residues)));
    // Set again at each rebuild, as the target may have changed between a desktop app, shown
    // muted, and another app or none, shown in red.
    Paint::style(method_, Theme::Typography::secondary(),
                 state_.target() && state_.target()->desktopApp ? Theme::muted() : Theme::red());

    // The rows and the lookups have to be emptied together. A pointer left in checks_ or opens_
    // would refer to a widget about to be deleted, and refreshSelection() goes through all of
    // checks_.
    clearLayout(sections_);
    kinds_.clear();
    checks_.clear();
    opens_.clear();
    for (const auto& section : UninstallPresentation::sections(residues, homeFolder())) {
        kinds_.push_back(section.kind);
        auto* box = new QWidget;
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(8);
        boxColumn->addLayout(sectionTitle(section.kind, state_.target(), section.homeDotFolders));

        auto* card = new Card;
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(1, 1, 1, 1);
        rows->setSpacing(0);
        bool first = true;
        for (const auto& item : section.items) {
            // Lines go between rows only: three items get two, and a single item none.
            if (!first) rows->addWidget(hairline(Theme::divider()));
            first = false;
            rows->addWidget(residueRow(item));
        }
        boxColumn->addWidget(card);
        sections_->addWidget(box);
    }
    // The footer still shows the previous selection at this point, so it is brought up to date
    // along with the new ticks.
    refreshSelection();
}

// A tick for a deletable item (an information mark otherwise), its name,
// tags, path and note, the vendor's uninstaller button and the size.
QWidget* UninstallDetailScreen::residueRow(const ResidueItem& item) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);
    // Only deletable items get an entry in checks_, which is why checkBox() returns null for the
    // others.
    if (item.canDelete()) {
        auto* check = new QCheckBox;
        // Set before the signal is connected, so the starting value does not reach the handler
        // below.
        check->setChecked(state_.selectedIDs().contains(item.id()));
        check->setAccessibleName(Paint::qs(lastComponent(item)));
        check->setAccessibleDescription(Paint::qs(tildePath(item.url())));
        // The lambda keeps its own copy of the item, as the state's list can be replaced while
        // this row still exists. The state is toggled only if it disagrees with the box: unticking
        // a selected item gives false against true and toggles, while a box that merely catches up
        // with the state does nothing.
        connect(check, &QCheckBox::toggled, this, [this, item](bool on) {
            if (on != state_.selectedIDs().contains(item.id())) state_.toggle(item);
        });
        checks_[item.id()] = check;
        line->addWidget(check);
    } else {
        auto* info = new SymbolView("info.circle", 14, Theme::muted());
        info->setFrameWidth(16);
        line->addWidget(info);
    }
    const auto& target = state_.target();
    // True only for the row of the desktop app itself, matched by kind and path. That row can then
    // say how the app is removed instead of the general never-touch text.
    const bool own = target && target->desktopApp && item.kind() == ResidueKind::appBundle && item.url() == target->url;
    line->addLayout(
        residueTexts(item, own ? UninstallPresentation::removalNote(*target, state_.residues()) : std::nullopt), 1);
    if (item.kind() == ResidueKind::vendorUninstaller) {
        auto* open = new SecondaryButton("arrow.up.forward.app", Paint::qs(L("uninstall.vendor.open")), 30);
        // The path is copied into the lambda, so the button does not depend on the item staying in
        // the state's list.
        connect(open, &QAbstractButton::clicked, this,
                [this, url = item.url()] { state_.launchVendorUninstaller(url); });
        opens_[item.id()] = open;
        line->addWidget(open);
    }
    line->addWidget(Paint::label(Paint::qs(formatBytes(item.size())), Theme::Typography::system(12.5, QFont::DemiBold),
                                 Theme::muted()));
    return row;
}

// Copies the selection from the state into the ticks and the footer without touching the rows, so
// it is cheap enough to run on every tick.
void UninstallDetailScreen::refreshSelection() {
    for (const auto& [id, check] : checks_) {
        // Without the block, setChecked() would send toggled back into the row's handler as if the
        // user had clicked.
        const QSignalBlocker block(check);
        check->setChecked(state_.selectedIDs().contains(id));
    }
    const auto picked = state_.selectedResidues();
    count_->setText(Paint::qs(LP("home.stat.itemsCount", static_cast<std::int64_t>(picked.size()))));
    // One selected item that needs the administrator is enough to show the mark.
    admin_->setVisible(std::ranges::any_of(picked, [](const ResidueItem& r) { return r.needsAdmin; }));
    size_->setText(Paint::qs(formatBytes(state_.selectedSize())));
    const bool enabled = !state_.selectedIDs().empty();
    review_->setEnabled(enabled);
    // The cast relies on footer() having installed an opacity effect on this button. Half opacity
    // marks it as disabled.
    static_cast<QGraphicsOpacityEffect*>(review_->graphicsEffect())->setOpacity(enabled ? 1.0 : 0.5);
}

QString UninstallDetailScreen::summaryText() const { return summary_->text(); }
// isHidden() tells whether the label itself was hidden, while isVisible() would also be false as
// long as the window is not shown. The other readers of shown parts below use it for the same
// reason.
QString UninstallDetailScreen::removalNoteText() const {
    return removalNote_->isHidden() ? QString() : removalNote_->text();
}
bool UninstallDetailScreen::bannerShown() const { return !banner_->isHidden(); }
std::vector<ResidueKind> UninstallDetailScreen::sectionKinds() const { return kinds_; }

// The pointer belongs to the current rows and must not be kept across a rebuild.
QCheckBox* UninstallDetailScreen::checkBox(const Uuid& id) const {
    const auto it = checks_.find(id);
    return it == checks_.end() ? nullptr : it->second;
}

// Like checkBox(), good until the next rebuild; null for an id whose row has no such button.
QAbstractButton* UninstallDetailScreen::openButton(const Uuid& id) const {
    const auto it = opens_.find(id);
    return it == opens_.end() ? nullptr : it->second;
}

QString UninstallDetailScreen::footerCountText() const { return count_->text(); }
QString UninstallDetailScreen::footerSizeText() const { return size_->text(); }
bool UninstallDetailScreen::footerAdminShown() const { return !admin_->isHidden(); }

}  // namespace tessary

#include "moc_UninstallDetailScreen.cpp"
