/*
 * Shows the installed apps as a searchable, sortable list, or a note in its place. The constructor
 * builds every part once; after that refresh() alone decides which parts are visible and refills
 * the model. Typing, a new sort and the state's appsChanged signal all lead to that one method,
 * which reads its inputs afresh from the state and the two controls. Each row carries its whole
 * LocalApp under AppRole, and a click hands that app to the state, which takes the flow from
 * there.
 */
#include "ui/uninstall/UninstallListScreen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/uninstall/UninstallState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/uninstall/UninstallAppRowDelegate.h"
#include "ui/uninstall/UninstallLayout.h"
#include "ui/uninstall/UninstallPresentation.h"

namespace tessary {
namespace {

// A width of 0 leaves the cell free to stretch; a positive one fixes it, so that it can match a
// column of the row delegate.
QLabel* headerCell(const std::string& key, int width, Qt::Alignment align) {
    auto* label = Paint::label(Paint::qs(L(key)), Theme::Typography::captionStrong(), Theme::muted());
    label->setAlignment(align | Qt::AlignVCenter);
    if (width > 0) label->setFixedWidth(width);
    return label;
}

// A small indeterminate bar standing in for the platform's spinner.
QProgressBar* busyIndicator(int width, int height) {
    auto* bar = new QProgressBar;
    // An equal minimum and maximum puts QProgressBar in its busy mode, which runs without a known
    // end.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, height);
    return bar;
}

QVBoxLayout* pageHeader() {
    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    header->addWidget(
        Paint::label(Paint::qs(L("nav.uninstall")), Theme::Typography::system(22, QFont::Bold), Theme::ink()));
    header->addWidget(Paint::label(Paint::qs(L("uninstall.subtitle")), Theme::Typography::system(13), Theme::muted()));
    return header;
}

// Shown while the installed apps are being looked for.
QWidget* loadingNote() {
    auto* loading = new QWidget;
    auto* loadingRow = new QHBoxLayout(loading);
    loadingRow->setContentsMargins(0, 60, 0, 60);
    loadingRow->setSpacing(10);
    loadingRow->addStretch();
    loadingRow->addWidget(busyIndicator(60, 6), 0, Qt::AlignVCenter);
    loadingRow->addWidget(
        Paint::label(Paint::qs(L("uninstall.loading")), Theme::Typography::system(13), Theme::muted()));
    loadingRow->addStretch();
    return loading;
}

// Shown when no installed app was found.
QLabel* emptyNote() {
    auto* empty = Paint::label(Paint::qs(L("uninstall.empty")), Theme::Typography::system(14), Theme::muted());
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 60, 0, 60);
    return empty;
}

// The list's column titles, above the rows and aligned with them.
QWidget* columnHeaders() {
    auto* headers = new QWidget;
    UninstallLayout::fill(headers, Theme::surface());
    auto* headerRow = new QHBoxLayout(headers);
    headerRow->setContentsMargins(16, 10, 16, 10);
    // The gap is derived from the delegate's kTitleStart, so a change there moves the titles too.
    // kTitleStart must be at least 52 (16 + 36): a negative spacing makes the layout fall back to
    // the style's default gap.
    headerRow->setSpacing(UninstallAppRowDelegate::kTitleStart - 16 - 36);
    headerRow->addWidget(headerCell("uninstall.column.app", 0, Qt::AlignLeft), 1);
    auto* lastUsed = headerCell("uninstall.column.lastUsed", UninstallAppRowDelegate::kLastUsedWidth, Qt::AlignLeft);
    lastUsed->setToolTip(Paint::qs(L("uninstall.activity.hint")));
    headerRow->addWidget(lastUsed);
    headerRow->addWidget(headerCell("uninstall.column.size", UninstallAppRowDelegate::kSizeWidth, Qt::AlignRight));
    // The chevron has no title, but its width is still held back; without it the size title would
    // slide to the right of the figures below.
    headerRow->addSpacing(UninstallAppRowDelegate::kChevronWidth);
    return headers;
}

// Shown when the search matches no app.
QWidget* noMatchNote() {
    auto* noMatchWidget = new QWidget;
    auto* noMatch = new QVBoxLayout(noMatchWidget);
    noMatch->setContentsMargins(0, 42, 0, 42);
    noMatch->setSpacing(10);
    noMatch->addWidget(new SymbolView("magnifyingglass", 22, Theme::muted()), 0, Qt::AlignHCenter);
    auto* noMatchText =
        Paint::label(Paint::qs(L("uninstall.search.empty")), Theme::Typography::bodyStrong(), Theme::ink());
    noMatchText->setAlignment(Qt::AlignCenter);
    noMatch->addWidget(noMatchText);
    return noMatchWidget;
}

}  // namespace

// The order matters: toolbar() creates search_, count_ and sort_, and listCard() creates list_ and
// model_, all of which the connections and refresh() use. Connecting after the sort box is filled
// also keeps its first entry, which becomes current on being added, from calling refresh() on a
// half-built screen. The state is held by reference and must outlive the screen.
UninstallListScreen::UninstallListScreen(UninstallState& state, std::function<Date()> now, QWidget* parent)
    : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 26, 36, 26);
    column->setSpacing(20);
    column->addLayout(pageHeader());
    loading_ = loadingNote();
    column->addWidget(loading_);
    empty_ = emptyNote();
    column->addWidget(empty_);
    toolbar_ = toolbar();
    column->addWidget(toolbar_);
    card_ = listCard(std::move(now));
    column->addWidget(card_, 1);
    noMatch_ = noMatchNote();
    column->addWidget(noMatch_);
    // With stretch 0 this spacer gives way to the card's stretch of 1. While the card is hidden it
    // takes the spare height instead and keeps the notes near the top.
    column->addStretch(0);

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // value() yields a copy, so the app passed on stays valid even if selecting it leads to a
        // refresh that clears the model.
        state_.select(index.data(UninstallAppRowDelegate::AppRole).value<LocalApp>());
    });
    // The new text and index that these signals carry are dropped; refresh() reads both controls
    // itself, so either signal applies the search and the sort together.
    connect(search_, &QLineEdit::textChanged, this, &UninstallListScreen::refresh);
    connect(sort_, &QComboBox::currentIndexChanged, this, &UninstallListScreen::refresh);
    connect(&state_, &UninstallState::appsChanged, this, &UninstallListScreen::refresh);
    refresh();
}

// Search, count, sort.
QWidget* UninstallListScreen::toolbar() {
    auto* toolbar = new QWidget;
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(12);
    auto* searchBox = new Card(8, Theme::white(), Theme::border());
    searchBox->setFixedHeight(34);
    searchBox->setMaximumWidth(300);
    searchBox->setMinimumWidth(220);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->setSpacing(8);
    searchRow->addWidget(new SymbolView("magnifyingglass", 16, Theme::muted()));
    search_ = new QLineEdit;
    search_->setFrame(false);
    search_->setFont(Theme::Typography::secondary());
    search_->setPlaceholderText(Paint::qs(L("uninstall.search")));
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    searchRow->addWidget(search_, 1);
    // The box grows from 220 up to its maximum of 300; the spacer after it takes what is left and
    // pushes the count and the sort to the right edge.
    bar->addWidget(searchBox, 1);
    bar->addStretch();
    bar->addSpacing(12);
    count_ = Paint::label({}, Theme::Typography::caption(), Theme::muted());
    bar->addWidget(count_);
    bar->addWidget(Paint::label(Paint::qs(L("uninstall.sort.title")), Theme::Typography::caption(), Theme::muted()));
    sort_ = new QComboBox;
    sort_->setFixedWidth(190);
    for (const UninstallSort mode : UninstallSorts::allCases()) {
        // The mode travels as the entry's data, and currentSort() reads it from there, so the
        // order of the entries can change without affecting which sort applies.
        sort_->addItem(Paint::qs(L(UninstallSorts::titleKey(mode))), static_cast<int>(mode));
    }
    bar->addWidget(sort_);
    return toolbar;
}

// The list card: column headers, then the rows.
QWidget* UninstallListScreen::listCard(std::function<Date()> now) {
    auto* card = new Card;
    auto* cardColumn = new QVBoxLayout(card);
    // The margin of 1 keeps the filled header strip and the list from painting over the card's
    // outermost pixels.
    cardColumn->setContentsMargins(1, 1, 1, 1);
    cardColumn->setSpacing(0);
    cardColumn->addWidget(columnHeaders());
    model_ = new QStandardItemModel(this);
    list_ = new QListView;
    list_->setModel(model_);
    // A view takes ownership of neither its model nor its delegate, so both get a parent: the
    // screen for the model, the list for the delegate.
    list_->setItemDelegate(new UninstallAppRowDelegate(std::move(now), list_));
    // Uniform sizes let the view measure one row and use the result for the rest, which holds only
    // while the delegate gives each row the same height.
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click opens the app at once, so no row stays selected; clicked is emitted all the same.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    // With tracking on, mouse moves reach the view while no button is held, as hover effects need.
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    cardColumn->addWidget(list_, 1);
    return card;
}

UninstallSort UninstallListScreen::currentSort() const {
    return static_cast<UninstallSort>(sort_->currentData().toInt());
}

// While loading, only the loading row shows; with no apps, only the empty note. Otherwise the
// toolbar shows with either the card or the no-match note: 12 apps and a search that fits none
// give the toolbar and the note, so the search can still be changed.
void UninstallListScreen::refresh() {
    const bool loading = state_.isLoadingApps();
    const bool none = !loading && state_.apps().empty();
    loading_->setVisible(loading);
    empty_->setVisible(none);
    toolbar_->setVisible(!loading && !none);
    // This runs while loading too, so the count and the model follow the state even when the
    // toolbar and card are hidden.
    const auto visible = UninstallPresentation::visibleApps(state_.apps(), search_->text(), currentSort());
    count_->setText(Paint::qs(LP("uninstall.sizeApps", static_cast<std::int64_t>(visible.size()))));
    card_->setVisible(!loading && !none && !visible.empty());
    noMatch_->setVisible(!loading && !none && visible.empty());
    // The rows are rebuilt from nothing each time, so a row number or model index from before a
    // refresh must not be used after it.
    model_->clear();
    const QString hint = Paint::qs(L("uninstall.activity.hint"));
    for (const auto& app : visible) {
        auto* row = new QStandardItem;
        row->setData(QVariant::fromValue(app), UninstallAppRowDelegate::AppRole);
        // The row sets no display text, so assistive tools need the name given separately.
        row->setData(Paint::qs(app.name), Qt::AccessibleTextRole);
        row->setData(hint, Qt::ToolTipRole);
        row->setEditable(false);
        model_->appendRow(row);
    }
}

QString UninstallListScreen::countText() const { return count_->text(); }
// isHidden() reports the part's own flag. isVisible() would also be false whenever the screen
// itself is not on show, for instance in a test that never shows it.
bool UninstallListScreen::loadingShown() const { return !loading_->isHidden(); }
bool UninstallListScreen::emptyShown() const { return !empty_->isHidden(); }
bool UninstallListScreen::toolbarShown() const { return !toolbar_->isHidden(); }
bool UninstallListScreen::noMatchShown() const { return !noMatch_->isHidden(); }
// The model can hold rows while the card is hidden during loading, so the card is asked first.
int UninstallListScreen::visibleRowCount() const { return card_->isHidden() ? 0 : model_->rowCount(); }

int UninstallListScreen::rowOf(const std::filesystem::path& appID) const {
    // Rows stand in sorted order, not by id, so they are searched one by one.
    for (int i = 0; i < model_->rowCount(); ++i) {
        if (model_->item(i)->data(UninstallAppRowDelegate::AppRole).value<LocalApp>().id == appID) return i;
    }
    return -1;
}

}  // namespace tessary

#include "moc_UninstallListScreen.cpp"
