/*
 * Turns a finished run's outcome into a scrolling report with a fixed bar of buttons below. The
 * constructor passes the outcome to content(), which works out the verdict and adds a section for
 * failures, dropped frames or damaged videos only where there is something to tell. While
 * building, content() also fills the members that the text and button accessors read later. The
 * report is built once and follows no signals of its own; its buttons lead to the state or emit
 * trashRequested.
 */
#include "ui/folder/FolderDoneView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/model/CleanupOutcomeState.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/LinkButton.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/folder/FolderDamagedCard.h"
#include "ui/folder/FolderScreenParts.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The icon name and colour that stand for one verdict in the header.
struct Verdict {
    std::string symbol;
    QColor color;
};

// The switch has no default, so a compiler can warn when a new verdict is added without a look.
// The empty verdict breaks out to the neutral look at the end, which also serves a value outside
// the enum.
Verdict verdictLook(CleanupOutcomeState verdict) {
    switch (verdict) {
        case CleanupOutcomeState::success:
            return {"checkmark", Theme::greenDark()};
        case CleanupOutcomeState::partial:
            return {"exclamationmark.triangle", Theme::amberDark()};
        case CleanupOutcomeState::failed:
            return {"exclamationmark", Theme::red()};
        case CleanupOutcomeState::empty:
            break;
    }
    return {"minus", Theme::muted()};
}

QLabel* smallLine(const QString& text) {
    auto* label = Paint::label(text, Theme::Typography::system(11), Theme::muted(), true);
    label->setMaximumWidth(460);
    return label;
}

// A rounded banner on a soft fill: a symbol, then the text.
QWidget* banner(const std::string& symbol, const QColor& symbolColor, QLabel* text, const QColor& fill) {
    auto* card = new Card(11, fill, fill);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    row->addWidget(new SymbolView(symbol, 13, symbolColor), 0, Qt::AlignVCenter);
    row->addWidget(text, 1);
    return card;
}

// The failures the detail lines do not already name, in the order recorded:
// the outcome keeps a reason for the first few only, but every file that
// failed must be findable on the report. A detail covers the failure of its
// path, or, where a step gave no path, the failure whose name it starts with.
struct FailedFile {
    std::string name;
    std::string path;  // "" where the step gave none
};

// Pairs failures with details one to one and returns the failures left over. Take two files named
// a.mp4, in /x and /y, and one detail whose path is /x/a.mp4: the first failure takes it and the
// second is returned. The order of the result is that of outcome.failed.
std::vector<FailedFile> failuresWithoutDetail(const FolderCleanOutcome& outcome) {
    // Each detail can cover one failure only. Without this, two failures of the same name and no
    // path would both claim a single detail, and one of them would vanish from the report.
    std::vector<bool> used(outcome.failureDetails.size(), false);
    std::vector<FailedFile> rest;
    for (std::size_t i = 0; i < outcome.failed.size(); ++i) {
        const std::string& name = outcome.failed[i];
        // The path list may be shorter than the list of names; a missing entry counts as no path.
        const std::string path = i < outcome.failedPaths.size() ? outcome.failedPaths[i] : std::string();
        // A detail line made with an empty reason, used as the beginning that details for this
        // name should share.
        const std::string prefix = folderFailureDetail(name, "");
        bool covered = false;
        for (std::size_t j = 0; j < outcome.failureDetails.size() && !covered; ++j) {
            if (used[j]) continue;
            const std::string detailPath =
                j < outcome.failureDetailPaths.size() ? outcome.failureDetailPaths[j] : std::string();
            // When both sides have a path, the paths alone decide, so an equal name in another
            // folder does not match. The comparison by name is used only if at least one path is
            // absent.
            covered = !path.empty() && !detailPath.empty() ? path == detailPath
                                                           : outcome.failureDetails[j].starts_with(prefix);
            if (covered) used[j] = true;
        }
        if (!covered) rest.push_back({name, path});
    }
    return rest;
}

}  // namespace

// Picks one of four sentences. With 300 bytes in the Trash and 0 freed, only the Trash is
// mentioned; with 300 and 200, both are. With nothing in the Trash, a negative freed figure is
// shown as 0.
std::string FolderDoneView::summaryFor(const FolderCleanOutcome& outcome) {
    if (outcome.succeededNothing()) return L("folder.done.none");
    // Files in the Trash still take their space: they are not called freed.
    if (outcome.trashedBytes <= 0)
        return LP("folder.done.summary", outcome.processed,
                  formatBytes(std::max<std::int64_t>(0, outcome.diskFreedBytes)));
    // Zero or negative means the disk gained no space, so the sentence leaves that figure out.
    if (outcome.diskFreedBytes <= 0)
        return L("folder.done.summaryTrashed", LNumber(outcome.processed), formatBytes(outcome.trashedBytes));
    return L("folder.done.summaryTrashedFreed", LNumber(outcome.processed), formatBytes(outcome.trashedBytes),
             formatBytes(outcome.diskFreedBytes));
}

// The outcome is read only while the page is built; afterwards the view keeps just the texts and
// widgets made from it. The state is not stored either, but the finish button's handler refers to
// it, so it must outlive the view.
FolderDoneView::FolderDoneView(FolderCleanState& state, FolderCleanOutcome outcome, QWidget* parent) : QWidget(parent) {
    Paint::background(this, Theme::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the page, which content() returns without a parent.
    scroll->setWidget(content(state, outcome));
    column->addWidget(scroll, 1);

    auto* bottom = FolderScreenParts::band(true);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(36, 12, 36, 12);
    bar->setSpacing(14);
    bar->addStretch();
    trash_ = new SecondaryButton(std::string("trash"), Paint::qs(L("trash.open")));
    connect(trash_, &QAbstractButton::clicked, this, &FolderDoneView::trashRequested);
    bar->addWidget(trash_);
    finish_ = new PrimaryButton(std::string("checkmark"), Paint::qs(L("photo.done.cta")), 46, false,
                                PrimaryButton::Tint::purple);
    // The view is the context object, so the connection ends with it.
    connect(finish_, &QAbstractButton::clicked, this, [&state] { state.backToLanding(); });
    bar->addWidget(finish_);
    column->addWidget(bottom);
}

// Builds the page from top to bottom and sets the members behind the accessors. Members of a
// section that is not built stay null or empty, and the accessors report its absence that way.
QWidget* FolderDoneView::content(FolderCleanState& state, const FolderCleanOutcome& outcome) {
    auto* page = new QWidget;
    Paint::background(page, Theme::white());
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(36, 26, 36, 26);
    auto* body = new QWidget;
    // The body takes all the width up to 920; on a wider window the rest goes to the empty stretch
    // on its right, so the report stays at the left.
    body->setMaximumWidth(920);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    outer->addWidget(body, 1);
    outer->addStretch(0);

    // The verdict depends only on how many files were processed and how many failed, and it picks
    // both the icon and the title.
    const auto verdict = cleanupOutcomeState(outcome.processed, static_cast<std::int64_t>(outcome.failed.size()));
    const Verdict look = verdictLook(verdict);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // The icon's background is its own colour at 12% opacity, so each verdict gets a matching tint
    // without a second colour to maintain.
    QColor soft = look.color;
    soft.setAlphaF(0.12F);
    header->addWidget(new IconBox(look.symbol, look.color, soft, 40, 18, 20), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    title_ = Paint::label(Paint::qs(L(titleKey(verdict))), Theme::Typography::pageTitle(), Theme::ink());
    titles->addWidget(title_);
    // Without a root folder the header simply has no path line. The visible path is shortened, and
    // the tooltip holds it in full.
    if (const auto& root = state.rootURL()) {
        auto* path = new ElidedLabel(Paint::qs(tildePath(*root)), Theme::Typography::path(), Theme::muted());
        path->setToolTip(Paint::qs(*root));
        titles->addWidget(path);
    }
    header->addLayout(titles, 1);
    column->addLayout(header);

    summary_ = Paint::label(Paint::qs(summaryFor(outcome)), Theme::Typography::body(), Theme::muted(), true);
    column->addWidget(summary_);
    column->addWidget(new RuleLine(Theme::line()));

    if (outcome.permanentlyDeletedVideoOriginals >= 1) {
        column->addWidget(
            Paint::label(Paint::qs(L("folder.video.deletedCount", LNumber(outcome.permanentlyDeletedVideoOriginals))),
                         Theme::Typography::secondary(), Theme::muted(), true));
    }

    if (!outcome.failed.empty()) {
        banner_ = Paint::label(Paint::qs(LP("folder.done.failed", static_cast<std::int64_t>(outcome.failed.size()))),
                               Theme::Typography::system(12.5), Theme::amberDark());
        column->addWidget(banner("exclamationmark.triangle", Theme::amber(), banner_, Theme::amberBg()), 0,
                          Qt::AlignLeft);
        // One list under the banner: the reasons of the first failures, then
        // the others' names behind a link, so that a long run's report stays
        // short and still names every file that was not processed.
        auto* details = new QVBoxLayout;
        details->setSpacing(3);
        for (const auto& detail : outcome.failureDetails) {
            // The text is also kept in a list, so that failureLines() need not search the widgets.
            failureLines_ << Paint::qs(detail);
            details->addWidget(smallLine(Paint::qs(detail)));
        }
        if (const auto rest = failuresWithoutDetail(outcome); !rest.empty()) {
            auto* restBox = new QWidget;
            auto* restLines = new QVBoxLayout(restBox);
            restLines->setContentsMargins(0, 0, 0, 0);
            restLines->setSpacing(3);
            for (const auto& file : rest) {
                failureRest_ << Paint::qs(file.name);
                auto* line = smallLine(Paint::qs(file.name));
                // Two files of one name in different folders are told apart here.
                if (!file.path.empty()) line->setToolTip(Paint::qs(tildePath(file.path)));
                restLines->addWidget(line);
            }
            // Hidden until the link is clicked. The link then hides itself, so the list opens once
            // and is not folded again.
            restBox->hide();
            failureMore_ =
                new LinkButton(Paint::qs(LP("folder.done.failedMore", static_cast<std::int64_t>(rest.size()))),
                               Theme::Typography::secondaryStrong(), Theme::blueDeep(), std::string("chevron.down"));
            connect(failureMore_, &QAbstractButton::clicked, this, [this, restBox] {
                restBox->show();
                failureMore_->hide();
            });
            // The box goes in above the link, so the names appear right after the reasons, as one
            // continuous list.
            details->addWidget(restBox);
            details->addWidget(failureMore_, 0, Qt::AlignLeft);
        }
        if (details->count() > 0) {
            column->addLayout(details);
        } else {
            delete details;
        }
    }

    if (!outcome.droppedFrameRecords.empty()) {
        // At most kDroppedRecordLimit records get a line each; the digest sums up the others for
        // the single line below.
        const auto digest = outcome.droppedFrameDigest(kDroppedRecordLimit);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(3);
        // Under their own heading: these videos were re-encoded, not failed,
        // and must not read as more lines of the failure list above.
        droppedHeading_ = Paint::label(Paint::qs(L("folder.done.droppedTitle")), Theme::Typography::secondaryStrong(),
                                       Theme::ink(), true);
        lines->addWidget(droppedHeading_);
        lines->addSpacing(3);
        for (const auto& record : digest.shown) {
            // The last number is the total, frames plus kept: a record with 5 frames and 95 kept
            // reads as 95 and 100.
            const QString text = Paint::qs(L("folder.corrupted.doneDetail", record.name, LNumber(record.kept),
                                             LNumber(record.frames + record.kept)));
            droppedLines_ << text;
            lines->addWidget(smallLine(text));
        }
        // droppedRest_ stays empty when every record already has its own line.
        if (digest.restCount >= 1) {
            droppedRest_ = Paint::qs(L("folder.corrupted.doneMore", LNumber(digest.restCount), LNumber(digest.restKept),
                                       LNumber(digest.restTotal)));
            lines->addWidget(smallLine(droppedRest_));
        }
        column->addLayout(lines);
    }

    // Videos whose stream was damaged were set aside by the run: they can be
    // re-encoded frame by frame after a look at how damaged each one is.
    if (state.flow() == FolderCleanFlow::done && state.hasCorruptedVideos()) {
        auto* card = new FolderDamagedCard(state, FolderDamagedCard::Moment::afterCleanup);
        damaged_ = card->button();
        column->addWidget(card);
    }
    // Takes up the spare height, so a short report stays at the top instead of spreading its
    // sections apart.
    column->addStretch();
    return page;
}

QString FolderDoneView::titleText() const { return title_->text(); }
QString FolderDoneView::summaryText() const { return summary_->text(); }
// banner_ exists only if something failed, hence the null check.
QString FolderDoneView::failureBannerText() const { return banner_ ? banner_->text() : QString(); }
// This and failureMoreButton() are defined here because the header only forward-declares the
// button classes, and converting to QAbstractButton needs their full definitions.
QAbstractButton* FolderDoneView::damagedReviewButton() const { return damaged_; }
QAbstractButton* FolderDoneView::failureMoreButton() const { return failureMore_; }
QString FolderDoneView::droppedHeadingText() const { return droppedHeading_ ? droppedHeading_->text() : QString(); }

}  // namespace tessary

#include "moc_FolderDoneView.cpp"
