/*
 * Shows what a photo cleanup is about to do and lets the user start it. rebuild asks the shared
 * state for its plan, turns each group of the plan into a Row, adds up the figures and fills the
 * card from those rows. It runs at the end of the constructor and again whenever the state signals
 * a change to something the plan rests on. The choices live in the state; the view keeps just what
 * it displays, and its two buttons call back into the state.
 */
#include "ui/photos/PhotoConfirmView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <map>

#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/Keyboard.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RecoverBanner.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/photos/PhotoReviewBars.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The file behind every identifier the categories list.
using FileFacts = std::map<std::string, PhotoConfirmView::File, std::less<>>;

// Indexes the files by identifier once per rebuild, so that rowOf need not search the categories
// for each id. A category may hold its files as clusters, items or videos, so all three lists are
// walked. An id listed more than once keeps the facts found first, as try_emplace leaves an
// existing entry alone.
FileFacts fileFacts(const std::vector<PhotoCategoryResult>& categories) {
    FileFacts facts;
    const auto add = [&facts](const std::string& id, const std::string& name, const std::string& details) {
        facts.try_emplace(id, PhotoConfirmView::File{Paint::qs(name), Paint::qs(details)});
    };
    for (const auto& category : categories) {
        for (const auto& cluster : category.clusters)
            for (const auto& m : cluster.members)
                add(m.localIdentifier, PhotoAssetText::name(m), PhotoAssetText::details(m));
        for (const auto& item : category.items)
            add(item.localIdentifier, PhotoAssetText::name(item), PhotoAssetText::details(item));
        for (const auto& video : category.videos)
            add(video.localIdentifier, PhotoAssetText::name(video), PhotoAssetText::details(video));
    }
    return facts;
}

// Turns one group of the plan into finished texts and figures; summaryRow then needs nothing from
// the state.
PhotoConfirmView::Row rowOf(const PhotoActionGroup& group, const FileFacts& facts) {
    PhotoConfirmView::Row row;
    row.kind = group.kind;
    row.title = Paint::qs(L(photoCategoryMeta(group.kind).titleKey));
    row.count = Paint::qs(LP(group.reviewCountKey(), std::int64_t(group.ids.size())));
    // get_if gives null for any other action, so `quality` stays empty and summaryRow leaves that
    // line out.
    if (const auto* video = std::get_if<PhotoAction::CompressVideo>(&group.action.value)) {
        row.quality = Paint::qs(L("review.videoQuality", L(titleKey(video->quality))));
    }
    row.freedBytes = group.estimatedFreedBytes;
    // A deletion frees the files' own size; anything re-encoded frees what
    // the encoder makes of it, known only afterwards.
    row.estimated = !std::holds_alternative<PhotoAction::Delete>(group.action.value);
    // The wording of an estimate is used only for a figure above zero; a re-encoding step expected
    // to free nothing shows a plain zero. row.estimated stays true even then, and rebuild goes by
    // that flag when it words the total.
    row.freedText = Paint::qs(row.estimated && row.freedBytes > 0 ? formatEstimatedBytes(row.freedBytes)
                                                                  : formatBytes(row.freedBytes));
    // Adds exactly one entry per id, in the plan's order, so the list is as long as the count
    // above says. An id the categories do not hold gets a general name and no details instead of
    // being skipped.
    for (const auto& id : group.ids) {
        const auto it = facts.find(id);
        row.files.push_back(it != facts.end() ? it->second
                                              : PhotoConfirmView::File{Paint::qs(L("photo.slim.item")), {}});
    }
    return row;
}

// The files of one step, one line each, made as they come into view.
QWidget* fileList(const PhotoConfirmView::Row& row) {
    // The lines are made later, when this call has long returned, and the next rebuild clears the
    // rows that `row` refers to. The builder therefore captures its own copy of the files and must
    // not capture `row`.
    auto files = row.files;
    return new LazyColumn(
        int(files.size()), 22,
        [files](int index) -> QWidget* {
            const auto& file = files[std::size_t(index)];
            auto* line = new QWidget;
            auto* texts = new QHBoxLayout(line);
            texts->setContentsMargins(0, 2, 0, 2);
            texts->setSpacing(10);
            texts->addWidget(new ElidedLabel(file.name, Theme::Typography::system(12.5, QFont::DemiBold), Theme::ink()),
                             2);
            // Name and details have stretch factors of 2 and 3, so the details get the larger
            // share of the width.
            texts->addWidget(new ElidedLabel(file.details, Theme::Typography::system(12), Theme::muted()), 3);
            // Either text may be cut short in the line, so the tooltip carries both in full.
            line->setToolTip(file.name + QStringLiteral("\n") + file.details);
            return line;
        },
        0, false);
}

// Builds the block for one step: icon, texts and freed figure above, the list of files below. Both
// parts sit in a single widget, so the card holds one widget per step and rebuild can remove a
// step in one go. The block has no parent until the card's layout takes it.
QWidget* summaryRow(const PhotoConfirmView::Row& row) {
    auto* widget = new QWidget;
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 14, 0, 8);
    line->setSpacing(16);
    const PhotoCategoryMeta meta = photoCategoryMeta(row.kind);
    line->addWidget(new IconBox(meta.icon, meta.iconColor, meta.iconBg), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Paint::label(row.title, Theme::Typography::system(15, QFont::DemiBold), Theme::ink(), true));
    texts->addWidget(Paint::label(row.count, Theme::Typography::system(13), Theme::muted()));
    if (row.quality) texts->addWidget(Paint::label(*row.quality, Theme::Typography::secondary(), Theme::muted(), true));
    line->addLayout(texts, 1);
    line->addSpacing(8);
    line->addWidget(Paint::label(row.freedText, Theme::Typography::system(16, QFont::Bold), Theme::ink()), 0,
                    Qt::AlignVCenter);
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(widget);
    auto* files = fileList(row);
    // Under the texts, clear of the icon.
    files->setContentsMargins(0, 0, 0, 0);
    auto* indented = new QHBoxLayout;
    // The 16 is the spacing set on `line` above, so the two have to change together; the indent
    // comes to 62.
    indented->setContentsMargins(46 + 16, 0, 0, 14);
    indented->addWidget(files);
    column->addLayout(indented);
    return block;
}

}  // namespace

// Builds the fixed frame once: header, card, recovery note and footer. The texts that depend on
// the plan are left empty here and filled by rebuild. The view keeps a reference to the state,
// which therefore has to outlive it.
PhotoConfirmView::PhotoConfirmView(PhotoCleanupState& photo, QWidget* parent) : QWidget(parent), photo_(photo) {
    Paint::background(this, Theme::canvas());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* content = new QWidget;
    Paint::background(content, Theme::canvas());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 30, 36, 30);
    column->setSpacing(22);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(
        Paint::label(Paint::qs(L("photo.confirm.title")), Theme::Typography::system(22, QFont::Bold), Theme::ink()));
    sub_ = Paint::label({}, Theme::Typography::system(14), Theme::muted(), true);
    header->addWidget(sub_);
    column->addLayout(header);

    auto* card = new Card(8, Theme::surface(), Theme::border());
    card_ = new QVBoxLayout(card);
    card_->setContentsMargins(20, 6, 20, 6);
    card_->setSpacing(0);
    column->addWidget(card);
    column->addWidget(new RecoverBanner(Paint::qs(L("photo.confirm.recover"))));
    column->addStretch();
    // Only the scroll area stretches, so the footer with its buttons stays in view however long
    // the plan is.
    outer->addWidget(PhotoReviewBars::scrollArea(content), 1);

    auto* footer = new QWidget;
    Paint::background(footer, Qt::white);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    footerColumn->addWidget(new RuleLine(Theme::divider()));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(36, 18, 36, 18);
    buttons->setSpacing(14);
    auto* back = new SecondaryButton(std::string("chevron.left"), Paint::qs(L("photo.nav.back")));
    Keyboard::setEscapeAction(back);
    connect(back, &QAbstractButton::clicked, this, &PhotoConfirmView::pressBack);
    buttons->addWidget(back);
    buttons->addStretch(1);
    run_ = new PrimaryButton(std::string("sparkles"), {}, 48, false, PrimaryButton::Tint::purple);
    connect(run_, &QAbstractButton::clicked, this, &PhotoConfirmView::pressRun);
    buttons->addWidget(run_);
    footerColumn->addLayout(buttons);
    outer->addWidget(footer);

    // Selection, categories and video quality each alter the plan or its figures. Anything else
    // that comes to influence buildPlan needs a connection of its own, or the page would show an
    // old plan.
    connect(&photo_, &PhotoCleanupState::selectionChanged, this, &PhotoConfirmView::rebuild);
    connect(&photo_, &PhotoCleanupState::categoriesChanged, this, &PhotoConfirmView::rebuild);
    connect(&photo_, &PhotoCleanupState::videoQualityChanged, this, &PhotoConfirmView::rebuild);
    // Has to come last: rebuild writes to sub_, card_ and run_ without checking them.
    rebuild();
}

// Starts from nothing each time instead of updating rows in place, so rows_ and the total are
// reset before the loop adds to them.
void PhotoConfirmView::rebuild() {
    rows_.clear();
    totalBytes_ = 0;
    std::int64_t assets = 0;
    bool estimated = false;
    const FileFacts facts = fileFacts(photo_.categories());
    for (const PhotoActionGroup& group : photo_.buildPlan()) {
        rows_.push_back(rowOf(group, facts));
        // For example, a group that deletes 3 files for 30 MB and one that re-encodes 5 files for
        // 12 MB give 42 MB and 8 files. A single estimated step is enough to make the whole total
        // an estimate.
        totalBytes_ += group.estimatedFreedBytes;
        assets += std::int64_t(group.ids.size());
        estimated = estimated || rows_.back().estimated;
    }
    totalText_ = Paint::qs(estimated ? formatEstimatedBytes(totalBytes_) : formatBytes(totalBytes_));
    sub_->setText(Paint::qs(LP("photo.confirm.sub", assets)));

    // Taking index 0 repeatedly empties the layout, as the remaining items move up, until takeAt
    // returns null. The taken item belongs to us and is deleted here; deleting it does not delete
    // its widget, so the widget is discarded first.
    while (QLayoutItem* item = card_->takeAt(0)) {
        if (item->widget()) Paint::discard(item->widget());
        delete item;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Rules go between the steps only, and the one after the loop sets off the total: three
        // steps give two rules plus that one. An empty plan leaves just a rule and the total.
        if (i > 0) card_->addWidget(new RuleLine(Theme::divider()));
        card_->addWidget(summaryRow(rows_[i]));
    }
    card_->addWidget(new RuleLine(Theme::divider()));
    auto* total = new QWidget;
    auto* totalRow = new QHBoxLayout(total);
    totalRow->setContentsMargins(0, 16, 0, 16);
    totalRow->setSpacing(8);
    totalRow->addWidget(
        Paint::label(Paint::qs(L("photo.confirm.total")), Theme::Typography::system(15, QFont::Bold), Theme::ink()));
    totalRow->addStretch(1);
    totalRow->addWidget(Paint::label(totalText_, Theme::Typography::system(20, QFont::Bold), Theme::green()));
    card_->addWidget(total);

    // The button repeats the total in its label, so it is set after totalText_. With no step in
    // the plan there is nothing to run and the button is disabled.
    run_->setTitle(Paint::qs(L("photo.confirm.cta", totalText_.toStdString())));
    run_->setEnabled(!rows_.empty());
}

QString PhotoConfirmView::subtitle() const { return sub_->text(); }
bool PhotoConfirmView::runEnabled() const { return run_->isEnabled(); }

// Only the flow changes; the choices are not touched here.
void PhotoConfirmView::pressBack() { photo_.setFlow(PhotoFlow::results); }
// This method is public and can be called without a click, so it checks the button's state itself:
// an empty plan is not run that way either.
void PhotoConfirmView::pressRun() {
    if (run_->isEnabled()) photo_.execute();
}

}  // namespace tessary

#include "moc_PhotoConfirmView.cpp"
