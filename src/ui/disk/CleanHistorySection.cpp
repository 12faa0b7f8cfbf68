/*
 * Shows the recorded cleanups as a table that can be filtered and whose rows open to tell what was
 * done to the items. Showing the widget starts a load, and apply() takes the answer. An accepted
 * answer, a changed filter or a toggled row leads to rebuild(), which discards the widgets and
 * makes them again from records_, the filters and expandedID_. The filter controls and rows are
 * themselves replaced that way, so their handlers queue the change until the signal has returned.
 * The query methods at the end read the built widgets by object name.
 */
#include "ui/disk/CleanHistorySection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/shell/CleanupHistoryState.h"
#include "core/i18n/Localization.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/RowButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/SymbolView.h"
#include "ui/components/UiText.h"
#include "ui/disk/CleanRecordPresentation.h"
#include "ui/disk/CleanupFailureRow.h"
#include "ui/settings/SelectionMenu.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Names a control across rebuilds, so that the keyboard focus finds it again.
constexpr const char* kFocusKey = "historyFocusKey";

namespace P = CleanRecordPresentation;

// Gives the order of the picker's entries and serves to turn a chosen id back into a kind. A kind
// left out here could not be picked.
constexpr std::array<CleanRecordKind, 5> kKinds = {CleanRecordKind::disk, CleanRecordKind::folder,
                                                   CleanRecordKind::photos, CleanRecordKind::video,
                                                   CleanRecordKind::uninstall};

// A width of 0 leaves the label free to grow, as the type column does with its stretch of 1. The
// head and the rows must pass the same widths (134, 0, 76, 132, 92) for the columns to line up.
QLabel* cell(const QString& value, int width, Qt::Alignment align, const QFont& font, const QColor& color) {
    auto* label = Paint::label(value, font, color);
    if (width > 0) label->setFixedWidth(width);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

// Decides whether the button to the Trash is offered. Items deleted outright do not count, and a
// record without items gives false.
bool removedSomething(const CleanRecord& r) {
    return std::ranges::any_of(r.items,
                               [](const CleanRecordItem& i) { return i.method == "trash" || i.method == "uninstall"; });
}

std::string itemIcon(const std::string& method) {
    if (method == "runtime") return "iphone";
    // A video tool's item is a file it made, not one it removed.
    if (method == "crop" || method == "repair") return "film";
    if (method == "delete" || method == "containerContents") return "xmark.circle";
    // A file that a smaller copy replaced is still there.
    if (method == "compress") return "arrow.down.right.and.arrow.up.left";
    // Reached by "trash" and "uninstall", and by a method not named above.
    return "trash";
}

// Says that the history file could not be read.
QWidget* loadErrorNote() {
    auto* error = new SymbolTextButton("exclamationmark.triangle", text("disk.history.loadError"),
                                       Theme::Typography::caption(), Theme::red());
    error->setObjectName(QStringLiteral("loadError"));
    // The note borrows a button's looks only; mouse events pass through it to the widget behind.
    error->setAttribute(Qt::WA_TransparentForMouseEvents);
    return error;
}

// Stands in for the table while no cleanup has been recorded.
QWidget* emptyHistory() {
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* stack = new QVBoxLayout(empty);
    stack->setContentsMargins(0, 36, 0, 36);
    stack->setSpacing(14);
    stack->addWidget(new IconBox("clock.arrow.circlepath", Theme::faint(), Theme::pillBg(), 40, 18, 8), 0,
                     Qt::AlignHCenter);
    stack->addWidget(
        Paint::label(text("trash.empty.title"), Theme::Typography::system(15, QFont::DemiBold), Theme::ink()), 0,
        Qt::AlignHCenter);
    stack->addWidget(Paint::label(text("trash.empty.desc"), Theme::Typography::system(13), Theme::muted()), 0,
                     Qt::AlignHCenter);
    return empty;
}

// The table's column titles.
QWidget* tableHead() {
    auto* head = new QWidget;
    Paint::background(head, Theme::surface());
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(16, 10, 16, 10);
    headRow->setSpacing(10);
    const QFont& hf = Theme::Typography::captionStrong();
    headRow->addWidget(cell(text("history.column.time"), 134, Qt::AlignLeft, hf, Theme::muted()));
    headRow->addWidget(cell(text("history.column.type"), 0, Qt::AlignLeft, hf, Theme::muted()), 1);
    headRow->addWidget(cell(text("history.column.items"), 76, Qt::AlignRight, hf, Theme::muted()));
    // Wide enough for what a record freed and what it moved to the Trash.
    headRow->addWidget(cell(text("history.column.freed"), 132, Qt::AlignRight, hf, Theme::muted()));
    headRow->addWidget(cell(text("history.column.result"), 92, Qt::AlignRight, hf, Theme::muted()));
    // Stands in for the chevron, which is 14 wide in a row.
    headRow->addSpacing(14);
    return head;
}

}  // namespace

// A given recordID both limits the table to that record and opens its row. Nothing is loaded yet:
// this first build works on empty records, and the load starts when the widget is shown.
CleanHistorySection::CleanHistorySection(CleanupHistoryState& history, std::optional<Uuid> recordID, QWidget* parent)
    : QWidget(parent), history_(history), recordID_(recordID), expandedID_(recordID) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    rebuild();
}

// Loading at every show picks up cleanups recorded while the widget was hidden.
void CleanHistorySection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

// The answer may come after the widget is gone, which the QPointer detects, or after a newer
// reload. If loads 1 and 2 are both under way, the counter stands at 2 and the answer to 1 is
// dropped whenever it arrives.
void CleanHistorySection::reload() {
    const std::int64_t generation = ++loadGeneration_;
    const QPointer<CleanHistorySection> self(this);
    history_.load([self, generation](std::optional<std::vector<CleanRecord>> records) {
        if (self) self->apply(std::move(records), generation);
    });
}

// No value means the load failed, while an empty list is a valid history with nothing in it. An
// outdated answer is turned away before it can touch the records or the error flag.
void CleanHistorySection::apply(std::optional<std::vector<CleanRecord>> records, std::int64_t generation) {
    if (generation != loadGeneration_) return;
    if (!records) {
        // The records shown so far stay; the line says the file is damaged.
        loadError_ = true;
        rebuild();
        return;
    }
    loadError_ = false;
    records_ = std::move(*records);
    std::int64_t total = 0;
    // The sum covers all records, whatever the filters hide. It is tracked for each accepted load,
    // so showing the widget again counts as another view, but a failed load does not.
    for (const auto& r : records_) total += r.freedBytes;
    AnalyticsTracker::shared().track(AnalyticsEvent::historyViewed,
                                     {{"record_count", static_cast<std::int64_t>(records_.size())},
                                      {"total_freed_bytes", total},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(total))}});
    rebuild();
}

// header() and rebuildContent() both ask here, so the Trash button, the count and the rows follow
// the same filters.
std::vector<CleanRecord> CleanHistorySection::visibleRecords() const {
    return P::visibleRecords(records_, {recordID_, kindFilter_, issuesOnly_});
}

// No kind means all kinds. The open row is kept in expandedID_ even if the filter hides it, so it
// is open again when it comes back.
void CleanHistorySection::setKindFilter(std::optional<CleanRecordKind> kind) {
    kindFilter_ = kind;
    rebuild();
}

void CleanHistorySection::setIssuesOnly(bool issuesOnly) {
    issuesOnly_ = issuesOnly;
    rebuild();
}

// One id is held, so at most one record is open: opening B while A is open closes A, and toggling
// B again closes B. The former state is read before the change because the event below reports the
// new one.
void CleanHistorySection::toggle(const Uuid& id) {
    const bool wasExpanded = expandedID_ == id;
    expandedID_ = wasExpanded ? std::nullopt : std::optional<Uuid>(id);
    // The call arrives queued, and a load may have replaced the records since the click. An id
    // that is no longer found is not tracked, but the table is still rebuilt.
    const auto it = std::ranges::find_if(records_, [&](const CleanRecord& r) { return r.id == id; });
    if (it != records_.end()) {
        AnalyticsTracker::shared().track(
            AnalyticsEvent::historyRecordToggled,
            {{"expanded", !wasExpanded},
             {"item_count", static_cast<std::int64_t>(it->items.size())},
             {"file_count", it->fileCount},
             {"freed_bytes", it->freedBytes},
             {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(it->freedBytes))}});
    }
    rebuild();
}

// The section does not open the Trash itself; it emits the request and leaves the opening to
// whoever is connected.
void CleanHistorySection::openTrash() {
    AnalyticsTracker::shared().track(AnalyticsEvent::trashOpened, {{"source", std::string("history")}});
    emit trashRequested();
}

void CleanHistorySection::rebuild() {
    // The control that had the keyboard is built again: the focus goes to
    // its new self, not out of the sheet (a row opened with Return keeps it).
    // The window's own focus widget is asked: the application's is empty
    // while the window is not the active one, and the focus would be lost.
    QWidget* focused = window()->focusWidget();
    // The key must be read before the content is discarded. Focus outside this section, or on a
    // control without a key, gives an invalid value, and the focus is then left alone.
    const QVariant focusKey = focused && isAncestorOf(focused) ? focused->property(kFocusKey) : QVariant();
    rebuildContent();
    if (!focusKey.isValid()) return;
    // The new control is matched by key, not by position, so a row keeps the focus even when rows
    // before it come or go. If the control was not built again, say because a filter now hides its
    // row, nothing here takes the focus.
    for (auto* w : findChildren<QWidget*>()) {
        if (w->property(kFocusKey) == focusKey) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// The old layout has to go first, as a widget can hold just one; this includes the one the
// constructor made. The three pointers refer to discarded controls and stay null when their
// control is not built this time, as with the filters of a single record.
void CleanHistorySection::rebuildContent() {
    Paint::discardContent(this);
    kindPicker_ = nullptr;
    issuesToggle_ = nullptr;
    trashButton_ = nullptr;
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    const auto visible = visibleRecords();

    column_->addWidget(header());
    if (loadError_) column_->addWidget(loadErrorNote(), 0, Qt::AlignLeft);
    // A single record needs no filters. The condition asks for records_, not for the visible ones:
    // when the filters match nothing, the bar must stay so that they can be loosened.
    if (!recordID_ && !records_.empty()) column_->addLayout(filters(visible.size()));

    // Nothing recorded at all replaces the whole table. Records that are merely filtered away keep
    // the table and its head, with a line of text in place of the rows.
    if (records_.empty()) {
        column_->addWidget(emptyHistory());
        column_->addStretch(1);
        return;
    }

    auto* card = new Card(8, Theme::white(), Theme::border());
    auto* rows = new QVBoxLayout(card);
    // The margin of one keeps the head's filled background and the rows off the card's edge.
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    rows->addWidget(tableHead());
    if (visible.empty()) {
        auto* none =
            cell(text("history.emptyFiltered"), 0, Qt::AlignHCenter, Theme::Typography::secondary(), Theme::muted());
        none->setObjectName(QStringLiteral("emptyFiltered"));
        none->setContentsMargins(0, 32, 0, 32);
        rows->addWidget(none);
    }
    for (const auto& record : visible) rows->addWidget(recordRow(record));
    column_->addWidget(card);
    column_->addStretch(1);
}

// The kind picker, the issues-only toggle and how many records show.
QHBoxLayout* CleanHistorySection::filters(std::size_t visibleCount) {
    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    bar->addWidget(Paint::label(text("history.column.type"), Theme::Typography::caption(), Theme::muted()));
    // The same styled menu as the settings' choices, not the native box.
    std::vector<SelectionMenu::Entry> entries{{QString(), text("home.history.all")}};
    // An entry's id is the kind's raw value, not its translated title, so the choice does not
    // depend on the language.
    for (const auto kind : kKinds)
        entries.push_back({Paint::qs(std::string(rawValue(kind))), Paint::qs(L(titleKey(kind)))});
    const QString chosenID = kindFilter_ ? Paint::qs(std::string(rawValue(*kindFilter_))) : QString();
    // The entry's label is read straight after this search, so kindFilter_ must be empty or one of
    // kKinds. Without a filter the search ends at the first entry, which stands for all kinds.
    const auto chosen = std::ranges::find(entries, chosenID, &SelectionMenu::Entry::id);
    kindPicker_ = new SelectionMenu(text("history.column.type"), entries, chosen->label, chosenID);
    kindPicker_->setProperty(kFocusKey, QStringLiteral("kind"));
    connect(kindPicker_, &SelectionMenu::chosen, this, [this](const QString& id) {
        // Rebuilding replaces the menu; let its signal finish first.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                // The id of the entry for all kinds matches no kind, and that is how picking it
                // clears the filter.
                const auto kind = std::ranges::find_if(
                    kKinds, [&](CleanRecordKind k) { return Paint::qs(std::string(rawValue(k))) == id; });
                setKindFilter(kind == kKinds.end() ? std::nullopt : std::optional(*kind));
            },
            Qt::QueuedConnection);
    });
    bar->addWidget(kindPicker_);
    issuesToggle_ = new QCheckBox(text("history.filter.issues"));
    // Set before the signal is connected. The other way round, restoring a checked box would
    // itself emit toggled, queue setIssuesOnly() and rebuild, and the new box would do the same
    // again without end.
    issuesToggle_->setChecked(issuesOnly_);
    issuesToggle_->setProperty(kFocusKey, QStringLiteral("issues"));
    // A direct call would rebuild, and so discard, the check box while it is still emitting. With
    // the section as context, a queued call is dropped if the section is destroyed first.
    connect(issuesToggle_, &QCheckBox::toggled, this, [this](bool on) {
        QMetaObject::invokeMethod(
            this, [this, on] { setIssuesOnly(on); }, Qt::QueuedConnection);
    });
    bar->addWidget(issuesToggle_);
    bar->addStretch(1);
    // Counts the records that pass the filters, not the items inside them.
    auto* count = Paint::label(Paint::qs(LP("home.stat.itemsCount", static_cast<std::int64_t>(visibleCount))),
                               Theme::Typography::caption(), Theme::muted());
    count->setObjectName(QStringLiteral("count"));
    bar->addWidget(count);
    return bar;
}

QWidget* CleanHistorySection::header() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(Paint::label(text("trash.title"), Theme::Typography::system(17, QFont::Bold), Theme::ink()));
    texts->addWidget(Paint::label(text("trash.subtitle"), Theme::Typography::system(13), Theme::muted(), true));
    row->addLayout(texts, 1);
    const auto visible = visibleRecords();
    // Only visible records are asked, so filtering away the last one that used the Trash also
    // takes the button away. trashButton_ then keeps the null that rebuildContent() gave it.
    if (std::ranges::any_of(visible, removedSomething)) {
        auto* trash = new SecondaryButton("archivebox", text("trash.open"));
        trash->setProperty(kFocusKey, QStringLiteral("trash"));
        connect(trash, &QAbstractButton::clicked, this, &CleanHistorySection::openTrash);
        row->addWidget(trash, 0, Qt::AlignTop);
        trashButton_ = trash;
    }
    return box;
}

QWidget* CleanHistorySection::recordRow(const CleanRecord& record) {
    const bool expanded = expandedID_ == record.id;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("record"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* summary = new RowButton;
    summary->setObjectName(QStringLiteral("summary"));
    // The id names the row across rebuilds: after Return opens it, rebuild() finds the new row by
    // this text and gives it the focus.
    summary->setProperty(kFocusKey, Paint::qs(record.id.text()));
    auto* line = new QHBoxLayout(summary);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(10);
    const QFont& f = Theme::Typography::secondary();
    line->addWidget(cell(Paint::qs(LDate(record.date, DateStyle::shortStyle, DateStyle::shortStyle)), 134,
                         Qt::AlignLeft, f, Theme::ink()));
    auto* type = cell(Paint::qs(L(P::titleKey(record))), 0, Qt::AlignLeft, f, Theme::ink());
    type->setObjectName(QStringLiteral("type"));
    line->addWidget(type, 1);
    line->addWidget(cell(Paint::qs(LNumber(record.displayItemCount())), 76, Qt::AlignRight, f, Theme::ink()));
    auto* size = cell(Paint::qs(P::sizeText(record)), 132, Qt::AlignRight, f, Theme::ink());
    // Lets a text that does not fit in 132 pixels run on to another line.
    size->setWordWrap(true);
    size->setObjectName(QStringLiteral("size"));
    line->addWidget(size);
    const bool issues = P::hasIssues(record);
    auto* result = cell(Paint::qs(L(P::resultKey(record))), 92, Qt::AlignRight, f,
                        issues ? Theme::amberDark() : Theme::greenDark());
    result->setObjectName(QStringLiteral("result"));
    line->addWidget(result);
    auto* chevron = new SymbolView(expanded ? "chevron.down" : "chevron.right", 11, Theme::faint());
    chevron->setFrameWidth(14);
    line->addWidget(chevron);
    summary->sealChildren();
    // A copy, because record belongs to the list that rebuildContent() holds only while it builds,
    // and the click comes later.
    const Uuid id = record.id;
    connect(summary, &QAbstractButton::clicked, this, [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { toggle(id); }, Qt::QueuedConnection);
    });
    column->addWidget(summary);
    // The details of closed records are never built, so the item and failure counts below speak of
    // the open record alone.
    if (expanded) column->addWidget(details(record));
    column->addWidget(new RuleLine(Theme::line()));
    return box;
}

// Failures come first, then the items or, without items, a note that only a summary exists. A
// record with failures and no items shows both the failures and the note. A missing list of
// failures is treated like an empty one.
QWidget* CleanHistorySection::details(const CleanRecord& record) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (record.failures) {
        for (const auto& failure : *record.failures) {
            auto* row = new CleanupFailureRow(failure);
            row->setContentsMargins(18, 10, 18, 10);
            connect(row, &CleanupFailureRow::revealRequested, this, &CleanHistorySection::revealRequested);
            column->addWidget(row);
        }
    }
    if (record.items.empty()) {
        auto* summaryOnly =
            Paint::label(text("home.history.summaryOnly"), Theme::Typography::secondary(), Theme::muted(), true);
        summaryOnly->setContentsMargins(18, 18, 18, 18);
        column->addWidget(summaryOnly);
    }
    for (const auto& item : record.items) {
        // The rule goes above the item, so the first one is also set apart from the summary or the
        // failures before it.
        column->addWidget(new RuleLine(Theme::divider()));
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("itemLine"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(18, 8, 18, 8);
        line->setSpacing(10);
        auto* icon = new SymbolView(itemIcon(item.method), 11, Theme::faint());
        // The icon's object name is its symbol's name, which lets the chosen symbol be found in
        // the widget tree.
        icon->setObjectName(Paint::qs(itemIcon(item.method)));
        icon->setFrameWidth(14);
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(
            Paint::label(Paint::qs(item.name), Theme::Typography::system(12.5, QFont::Medium), Theme::slate()));
        // A runtime gets a fixed sentence where other items show their path.
        const QString second = item.method == "runtime" ? text("trash.runtimeDeleted") : Paint::qs(P::itemPath(item));
        auto* path = new ElidedLabel(second, Theme::Typography::system(11), Theme::faint());
        path->setObjectName(QStringLiteral("itemPath"));
        texts->addWidget(path);
        // What happened to the item, in the past tense: the record tells
        // of work done, never of a choice still to make.
        if (item.method == "delete") {
            texts->addWidget(
                Paint::label(text("cleanup.result.deleted"), Theme::Typography::secondary(), Theme::red()));
        } else if (item.method == "trash") {
            texts->addWidget(
                Paint::label(text("cleanup.result.trashed"), Theme::Typography::secondary(), Theme::muted()));
        } else if (item.method == "containerContents") {
            texts->addWidget(
                Paint::label(text("cleanup.method.containerContents"), Theme::Typography::secondary(), Theme::red()));
        }
        // This note is independent of the method's line above, so an item can carry both. It is
        // red only when the original was deleted.
        if (const std::string original = P::originalText(item); !original.empty()) {
            auto* note = Paint::label(Paint::qs(original), Theme::Typography::secondary(),
                                      item.originalWent == "deleted" ? Theme::red() : Theme::muted(), true);
            note->setObjectName(QStringLiteral("itemOriginal"));
            // The path is read without a check, so P::originalText() must give a text only for
            // items that have an originalPath.
            note->setToolTip(Paint::qs(*item.originalPath));
            texts->addWidget(note);
        }
        line->addLayout(texts, 1);
        auto* size = Paint::label(Paint::qs(P::itemSizeText(item)), Theme::Typography::system(12, QFont::DemiBold),
                                  Theme::muted());
        size->setObjectName(QStringLiteral("itemSize"));
        line->addWidget(size);
        column->addWidget(row);
    }
    return box;
}

// True until a first load brings records, and also after a load that found none.
bool CleanHistorySection::emptyStateShown() const {
    return findChild<QWidget*>(QStringLiteral("emptyState")) != nullptr;
}

// The text is null when the filter bar is not built, that is for a single record or an empty
// history.
QString CleanHistorySection::countText() const {
    auto* count = findChild<QLabel*>(QStringLiteral("count"));
    return count ? count->text() : QString();
}

// Counts the rows that were built, so records hidden by the filters are left out and an empty
// history gives 0.
int CleanHistorySection::rowCount() const {
    return static_cast<int>(findChildren<QWidget*>(QStringLiteral("record")).size());
}

// Gives one text for each visible record, open or closed, since the result stands in the summary
// line.
QStringList CleanHistorySection::resultTexts() const {
    QStringList out;
    for (auto* l : findChildren<QLabel*>(QStringLiteral("result"))) out << l->text();
    return out;
}

QStringList CleanHistorySection::typeTexts() const {
    QStringList out;
    for (auto* l : findChildren<QLabel*>(QStringLiteral("type"))) out << l->text();
    return out;
}

// Failures are found by their widget class, not by an object name. With no row open there are
// none, even if records have failures.
int CleanHistorySection::failureRowCount() const { return static_cast<int>(findChildren<CleanupFailureRow*>().size()); }

// Counts the items of the open record; its failures and the note for a record without items are
// not included.
int CleanHistorySection::itemLineCount() const {
    return static_cast<int>(findChildren<QWidget*>(QStringLiteral("itemLine")).size());
}

}  // namespace tessary

#include "moc_CleanHistorySection.cpp"
