/*
 * Shows how a photo cleanup ended. rebuild takes the result from the shared state, first reduces
 * it to shown_ (title, metrics, failure lines and whether a recovery note is due) and then builds
 * the page from shown_. It runs at the end of the constructor and again on resultChanged. The
 * footer lies outside the rebuilt part and is made once. Its buttons hand over to the state,
 * except the link to the library folder, which goes through a function the caller can supply.
 */
#include "ui/photos/PhotoDoneView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "ui/components/LinkButton.h"
#include "ui/components/OutcomeBadge.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/photos/PhotoReviewBars.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

QWidget* resultMetric(const QString& value, const QString& label) {
    auto* cell = new QWidget;
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(Paint::label(value, Theme::Typography::metric(), Theme::ink()));
    column->addWidget(Paint::label(label, Theme::Typography::caption(), Theme::muted(), true));
    // Keeps value and caption at the top, so that the figures stay level when a neighbour's
    // caption wraps onto more lines.
    column->addStretch();
    return cell;
}

// A file the run left as it was, by name, with our reason and the system's.
QString failureLine(const PhotoCleanFailure& failure) {
    // The system's reason is added in brackets only when there is one: a file "a.jpg" with the
    // reason "In use" and the system text "busy" reads "a.jpg — In use (busy)".
    std::string why = L(failure.reasonKey);
    if (!failure.systemReason.empty()) why += " (" + failure.systemReason + ")";
    return Paint::qs(failure.name + " \u2014 " + why);
}

// Beyond these, the rest of the failed files are counted, not named: the
// page stays readable and cheap to build after a run that failed throughout.
constexpr std::size_t kNamedFailures = 50;

}  // namespace

PhotoDoneView::PhotoDoneView(PhotoCleanupState& photo, LibraryOpener openLibrary, QWidget* parent)
    : QWidget(parent), photo_(photo), openLibrary_(std::move(openLibrary)) {
    // The test is on the member, as the parameter has already been moved from. Without an opener
    // from the caller, the folder opens in the desktop's file manager, and an empty path does
    // nothing.
    if (!openLibrary_) {
        openLibrary_ = [](const std::filesystem::path& folder) {
            if (!folder.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(Paint::qs(folder.string())));
        };
    }
    Paint::background(this, Theme::canvas());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // This widget stays for the life of the view; rebuild replaces only what is inside it, so the
    // scroll area around it never has to be set up again.
    content_ = new QWidget;
    Paint::background(content_, Theme::canvas());
    outer->addWidget(PhotoReviewBars::scrollArea(content_), 1);
    outer->addWidget(new RuleLine(Theme::line()));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(36, 12, 36, 12);
    footer->setSpacing(12);
    auto* link =
        new LinkButton(Paint::qs(L("photo.done.openRecent")), Theme::Typography::secondaryStrong(), Theme::blue());
    connect(link, &QAbstractButton::clicked, this, &PhotoDoneView::pressOpenLibrary);
    footer->addWidget(link);
    // Separates the link on the left from the two buttons on the right.
    footer->addStretch(1);
    auto* rescan = new SecondaryButton(std::string("arrow.clockwise"), Paint::qs(L("photo.empty.rescan")), 40);
    connect(rescan, &QAbstractButton::clicked, this, &PhotoDoneView::pressRescan);
    footer->addWidget(rescan);
    auto* done = new PrimaryButton(std::string("checkmark"), Paint::qs(L("photo.done.cta")), 40);
    connect(done, &QAbstractButton::clicked, this, &PhotoDoneView::pressDone);
    footer->addWidget(done);
    outer->addLayout(footer);

    connect(&photo_, &PhotoCleanupState::resultChanged, this, &PhotoDoneView::rebuild);
    // Needs content_, so it comes after the frame is built.
    rebuild();
}

void PhotoDoneView::rebuild() {
    // The old content has to go before the new layout is made below, since a widget that still has
    // a layout does not accept another.
    Paint::discardContent(content_);
    // Before any run there is no result; a default one stands in for it, so the page can be built
    // at any time.
    const PhotoCleanResult result = photo_.result().value_or(PhotoCleanResult{});
    // Metrics and failures are appended to below, so they have to start out empty or those of the
    // previous run would remain.
    shown_ = {};
    shown_.outcome = result.outcome();
    // A run the user stopped says so, whatever it got done before.
    shown_.title = Paint::qs(L(result.stopped ? std::string_view("photo.done.stopped") : titleKey(shown_.outcome)));
    // What went to the Trash still takes its space: it is said as moved to
    // the Trash, and only what left the disk as freed.
    if (result.trashedBytes > 0)
        shown_.metrics.emplace_back(Paint::qs(formatBytes(result.trashedBytes)),
                                    Paint::qs(L("cleanup.result.trashed")));
    // Together with the test above, this leaves at least one size on the page. Nothing trashed and
    // nothing freed shows a freed figure of zero; 5 MB trashed and nothing freed shows the Trash
    // alone; 5 MB trashed and 2 MB freed shows both.
    if (result.trashedBytes <= 0 || result.diskFreedBytes() > 0)
        shown_.metrics.emplace_back(Paint::qs(formatBytes(result.diskFreedBytes())), Paint::qs(L("done.freed")));
    shown_.metrics.emplace_back(Paint::qs(LNumber(result.count)), Paint::qs(L("history.column.items")));
    if (result.failed > 0) {
        shown_.metrics.emplace_back(Paint::qs(LNumber(result.failed)), Paint::qs(L("done.unprocessedTitle")));
    }
    // Depends on the number of items, not on bytes, so the note also appears when the sizes come
    // to zero.
    shown_.recoveryNote = result.count > 0;
    for (std::size_t i = 0; i < result.failures.size() && i < kNamedFailures; ++i)
        shown_.failures << failureLine(result.failures[i]);
    // With 53 failures there are 50 named lines and then "+3"; with exactly 50 there is no extra
    // line. The test also keeps the unsigned subtraction from wrapping round.
    if (result.failures.size() > kNamedFailures)
        shown_.failures << QStringLiteral("+") +
                               Paint::qs(LNumber(std::int64_t(result.failures.size() - kNamedFailures)));

    auto* outer = new QHBoxLayout(content_);
    outer->setContentsMargins(36, 26, 36, 26);
    auto* page = new QWidget;
    // Stops the text from running into very long lines in a wide window.
    page->setMaximumWidth(920);
    outer->addWidget(page, 1, Qt::AlignTop);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* backRow = new QHBoxLayout;
    auto* back = new SecondaryButton(std::string("chevron.left"), Paint::qs(L("photo.results.backHome")), 36);
    connect(back, &QAbstractButton::clicked, this, &PhotoDoneView::pressBack);
    backRow->addWidget(back);
    backRow->addStretch();
    column->addLayout(backRow);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    // The badge goes by the outcome even for a stopped run, where only the title is replaced.
    titleRow->addWidget(new OutcomeBadge(std::string(icon(shown_.outcome)), Theme::color(color(shown_.outcome))));
    titleRow->addWidget(Paint::label(shown_.title, Theme::Typography::pageTitle(), Theme::ink(), true), 1);
    column->addLayout(titleRow);

    auto* metrics = new QVBoxLayout;
    metrics->setSpacing(0);
    metrics->addWidget(new RuleLine(Theme::line()));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 14, 0, 14);
    row->setSpacing(24);
    // Equal stretch gives the metrics, two to four of them, the same share of the width.
    for (const auto& [value, label] : shown_.metrics) row->addWidget(resultMetric(value, label), 1);
    metrics->addLayout(row);
    metrics->addWidget(new RuleLine(Theme::line()));
    column->addLayout(metrics);

    if (!shown_.failures.isEmpty()) {
        auto* failures = new QVBoxLayout;
        failures->setSpacing(4);
        failures->addWidget(
            Paint::label(Paint::qs(L("done.unprocessedTitle")), Theme::Typography::secondaryStrong(), Theme::ink()));
        // The closing "+3" line is one of these entries too and gets the same symbol as the named
        // files.
        for (const QString& line : shown_.failures) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            row->addWidget(new SymbolView("exclamationmark.triangle", 12, Theme::amber()), 0, Qt::AlignTop);
            row->addWidget(Paint::label(line, Theme::Typography::secondary(), Theme::muted(), true), 1);
            failures->addLayout(row);
        }
        column->addLayout(failures);
    }

    if (shown_.recoveryNote) {
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        note->addWidget(new SymbolView("clock.arrow.circlepath", 13, Theme::muted()), 0, Qt::AlignTop);
        note->addWidget(
            Paint::label(Paint::qs(L("photo.done.recover")), Theme::Typography::secondary(), Theme::muted(), true), 1);
        column->addLayout(note);
    }
    column->addStretch();
}

void PhotoDoneView::pressBack() { photo_.doneToLanding(); }
// The folder is asked for at each press and not stored. It is passed on as it is, so an opener
// supplied by the caller has to cope with an empty path itself.
void PhotoDoneView::pressOpenLibrary() { openLibrary_(photo_.libraryFolder()); }
// The only button here that resets the state; back and done both go through doneToLanding.
void PhotoDoneView::pressRescan() { photo_.reset(); }
void PhotoDoneView::pressDone() { photo_.doneToLanding(); }

}  // namespace tessary

#include "moc_PhotoDoneView.cpp"
