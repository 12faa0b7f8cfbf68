/*
 * Lays out the details of one finished cleanup: a header with the done button over a scrolling
 * list, failures first, then the cleaned items. The constructor builds it all once from the
 * result, and nothing refreshes it later. Each cleaned item is matched by path to the record of
 * what was done to it, which decides its method text and size. Closing and revealing leave as
 * signals.
 */
#include "ui/disk/CleanupDetailsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/RuleLine.h"
#include "ui/disk/CleanupFailureRow.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Finds the record whose path equals the item's path exactly, the first one if several do, or null
// if none does. The pointer goes into result.records, so it holds only while the result lives
// unchanged.
const CleanRecordItem* recordFor(const CleanResult& result, const ScanItem& item) {
    const std::string path = item.url.path.string();
    for (const auto& r : result.records) {
        if (r.path == path) return &r;
    }
    return nullptr;
}

}  // namespace

// An item without a record, or with a method other than the two tested, reads as deleted.
std::string CleanupDetailsView::methodKey(const CleanResult& result, const ScanItem& item) {
    const auto* record = recordFor(result, item);
    if (record && record->method == "containerContents") return "cleanup.method.containerContents";
    if (record && record->method == "trash") return "cleanup.result.trashed";
    return "cleanup.result.deleted";
}

// The record's size wins over the scan's: an item scanned at 10 MB whose record says 8 MB shows 8
// MB. Without a record the scanned size is used.
std::int64_t CleanupDetailsView::shownSize(const CleanResult& result, const ScanItem& item) {
    const auto* record = recordFor(result, item);
    return record ? record->size : item.size;
}

// Without a result only the header and an empty list are built.
CleanupDetailsView::CleanupDetailsView(std::optional<CleanResult> result, QWidget* parent) : QWidget(parent) {
    Paint::background(this, Theme::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 18);
    header->addWidget(
        Paint::label(Paint::qs(L("done.detailsTitle")), Theme::Typography::system(16, QFont::Bold), Theme::ink()));
    header->addStretch(1);
    auto* done = new QPushButton(Paint::qs(L("common.done")));
    done->setDefault(true);
    Keyboard::setDefaultAction(done);
    Keyboard::setPrimaryControl(done);
    Keyboard::setEscapeAction(done);
    connect(done, &QPushButton::clicked, this, &CleanupDetailsView::closeRequested);
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(new RuleLine(Theme::line()));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The heading is added only when there are failures, so a result without them starts straight
    // with its items.
    if (result && !result->failures.empty()) {
        auto* title =
            Paint::label(Paint::qs(L("done.unprocessedTitle")), Theme::Typography::bodyStrong(), Theme::amberDark());
        title->setContentsMargins(18, 18, 18, 18);
        rows->addWidget(title);
        for (const auto& failure : result->failures) {
            auto* row = new CleanupFailureRow(failure);
            row->setContentsMargins(18, 10, 18, 10);
            connect(row, &CleanupFailureRow::revealRequested, this, &CleanupDetailsView::revealRequested);
            rows->addWidget(row);
        }
    }
    if (result) {
        for (const auto& item : result->cleanedItems) {
            auto* row = new QWidget;
            // itemRowCount() finds the rows by this name, so the two strings must match and no
            // other child widget may carry it.
            row->setObjectName(QStringLiteral("cleanedItem"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(18, 10, 18, 10);
            line->setSpacing(10);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(
                Paint::label(Paint::qs(item.name), Theme::Typography::system(13, QFont::Medium), Theme::slate()));
            // The path as the done screen and the history show it.
            auto* path =
                new ElidedLabel(Paint::qs(tildePath(item.url.path)), Theme::Typography::system(11), Theme::faint());
            path->setObjectName(QStringLiteral("itemPath"));
            texts->addWidget(path);
            texts->addWidget(Paint::label(Paint::qs(L(methodKey(*result, item))), Theme::Typography::secondary(),
                                          Theme::red(), true));
            line->addLayout(texts, 1);
            line->addWidget(Paint::label(Paint::qs(formatBytes(shownSize(*result, item))),
                                         Theme::Typography::system(12, QFont::DemiBold), Theme::muted()));
            rows->addWidget(row);
            rows->addWidget(new RuleLine(Theme::divider()));
        }
    }
    // The resizable scroll area stretches the list to the viewport's height; this takes the spare
    // room, so a few rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// findChildren() searches every level by default, which is needed here: the rows sit inside the
// scroll area's list widget, not directly under this view.
int CleanupDetailsView::failureRowCount() const { return static_cast<int>(findChildren<CleanupFailureRow*>().size()); }

int CleanupDetailsView::itemRowCount() const {
    return static_cast<int>(findChildren<QWidget*>(QStringLiteral("cleanedItem")).size());
}

}  // namespace tessary

#include "moc_CleanupDetailsView.cpp"
