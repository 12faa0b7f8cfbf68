/*
 * Builds the repair tool's pages from the session: the review of what the check found, and the
 * completion page with one row per result. Widgets are made anew from the session on a rebuild,
 * and ticks and buttons write straight back to it. The little that must survive a rebuild, such as
 * whether the other results are unfolded, is kept in the view. Long lists are filled row by row as
 * they scroll into view, so a row's data must still be there when the row is asked for.
 */
#include "ui/repair/VideoRepairView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/repair/VideoRepairProgressView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoOriginalsReview.h"

namespace tessary {
namespace {

using Phase = VideoRepairSession::Phase;
using Inspections = std::vector<const VideoRepairInspection*>;
namespace Type = Theme::Typography;

QString text(const std::string& value) { return Paint::qs(value); }
// Bare digits from std::to_string, with no grouping: 12000 stays 12000.
std::string plain(std::int64_t n) { return std::to_string(n); }

// A section with a line along its top edge, padded 16 above and below.
QWidget* ruled(QWidget* inner) {
    // Made without a parent; the layout it is later added to takes it over, as with the other
    // widgets built here.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(VideoToolParts::divider());
    column->addSpacing(16);
    column->addWidget(inner);
    column->addSpacing(16);
    return box;
}

// The empty review's counts: no known damage, could not be checked, and,
// when there are any, damaged beyond repair, each beside the next with a
// rule between them and a line above and below the row.
QWidget* resultCounts(const Inspections& others, const Inspections& unresolved) {
    const auto noDamage = static_cast<std::int64_t>(others.size());
    // The unresolved videos are split in two: those damaged beyond repair are counted, and the
    // rest is what could not be checked. Five unresolved with two beyond repair show 3 and 2.
    const auto notRepairable =
        std::ranges::count_if(unresolved, [](auto* i) { return i->issue == VideoRepairIssue::damagedNotRepairable; });
    const auto unavailable = static_cast<std::int64_t>(unresolved.size()) - notRepairable;
    auto count = [](std::int64_t n, const char* key, const char* icon) {
        auto* cell = new QWidget;
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new SymbolView(icon, 15, Theme::muted()), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(Paint::label(text(LNumber(n)), Type::value(), Theme::ink()));
        texts->addWidget(Paint::label(text(L(key)), Type::secondary(), Theme::muted(), true));
        row->addLayout(texts, 1);
        return cell;
    };
    auto* counts = new QWidget;
    counts->setObjectName(QStringLiteral("video.repair.counts"));
    auto* row = new QHBoxLayout(counts);
    row->setContentsMargins(0, 18, 0, 18);
    row->setSpacing(24);
    // Appends to the row at the moment it is called, so its place between the calls below is its
    // place on screen.
    const auto rule = [row] {
        auto* line = new QWidget;
        line->setFixedSize(1, 38);
        Paint::background(line, Theme::line());
        row->addWidget(line);
    };
    row->addWidget(count(noDamage, "video.repair.noDamage", "checkmark.circle"), 1);
    rule();
    row->addWidget(count(unavailable, "video.repair.unavailable", "questionmark.circle"), 1);
    // The rule belongs inside the condition: with a count of zero the row would otherwise end in a
    // line with nothing after it.
    if (notRepairable > 0) {
        rule();
        row->addWidget(count(notRepairable, "video.repair.notRepairable", "exclamationmark.triangle"), 1);
    }
    auto* framed = new QWidget;
    auto* frame = new QVBoxLayout(framed);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(VideoToolParts::divider());
    frame->addWidget(counts);
    frame->addWidget(VideoToolParts::divider());
    return framed;
}

}  // namespace

VideoRepairView::VideoRepairView(VideoRepairSession& session, std::function<void()> onBack,
                                 VideoToolParts::Revealer reveal, QWidget* parent)
    : VideoFolderToolView(session,
                          {text(L("video.repair.title")), text(L("video.repair.intro")), text(L("video.repair.choose")),
                           text(L("video.repair.after")), text(L("video.repair.idle")), "wrench.and.screwdriver"},
                          std::move(onBack), std::move(reveal), parent) {
    // New inspections replace the content, whose rows and groups were made from the earlier ones.
    // The direct call gives the view its first content without waiting for a signal.
    connect(&session_, &VideoRepairSession::inspectionsChanged, this, [this] { rebuild(); });
    rebuild();
}

QWidget* VideoRepairView::progress() { return new VideoRepairProgressView(session_); }

void VideoRepairView::phaseEntered() {
    const Phase phase = session_.phase();
    // A new search or check starts with the other results folded. In the remaining phases the
    // user's choice is left alone, so a rebuild of the review does not fold the group again.
    if (phase == Phase::finding || phase == Phase::checking) showOtherResults_ = false;
}

void VideoRepairView::refreshReview() {
    // The button is made by review() only when something can be repaired, hence the null test.
    if (primary_ != nullptr) primary_->setEnabled(session_.canRepair());
}

// Sorts each inspection into exactly one group, asking first whether it can be repaired, then
// whether it is unresolved; what is left counts as other. The groups hold pointers into the
// session's inspections, not copies, so they are good only until that list changes. With nothing
// repairable, the heading and list give way to the empty review, and the unresolved and other
// groups follow in both cases.
QWidget* VideoRepairView::review() {
    Inspections repairable;
    Inspections unresolved;
    Inspections others;
    for (const auto& inspection : session_.inspections()) {
        if (canRepair(inspection.issue))
            repairable.push_back(&inspection);
        else if (isUnresolved(inspection.issue))
            unresolved.push_back(&inspection);
        else
            others.push_back(&inspection);
    }

    auto* column = new QWidget;
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(36, 28, 36, 28);
    list->setSpacing(24);
    if (!repairable.empty()) {
        auto* heading = new QVBoxLayout;
        heading->setSpacing(6);
        heading->addWidget(Paint::label(
            text(L("video.repair.review.repairable", LNumber(static_cast<std::int64_t>(repairable.size())))),
            Type::sectionTitle(), Theme::ink()));
        heading->addWidget(Paint::label(
            text(L("video.repair.review.checked", LNumber(static_cast<std::int64_t>(session_.inspections().size())))),
            Type::secondary(), Theme::muted()));
        list->addLayout(heading);
        // Null means there is nothing to warn of, and then no empty widget takes up spacing in the
        // column.
        if (QWidget* notes = warnings()) list->addWidget(notes);
        list->addWidget(inspectionList(repairable));
    } else {
        list->addWidget(emptyReview(others, unresolved));
    }
    // The section gets its own title only below a list of repairable videos. Otherwise the empty
    // review's headline has already given the same count.
    if (!unresolved.empty()) list->addWidget(unresolvedSection(unresolved, !repairable.empty()));
    if (!others.empty()) {
        auto* label = new QWidget;
        auto* texts = new QVBoxLayout(label);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(5);
        texts->addWidget(
            Paint::label(text(L("video.repair.review.other", LNumber(static_cast<std::int64_t>(others.size())))),
                         Type::bodyStrong(), Theme::ink()));
        // The content comes from a function, which keeps its own copy of the pointer list because
        // the local one is gone when review() returns.
        auto* group = new VideoDisclosure(
            label,
            [this, others] {
                auto* box = new QWidget;
                auto* inner = new QVBoxLayout(box);
                inner->setContentsMargins(0, 16, 0, 0);
                inner->addWidget(inspectionList(others));
                return box;
            },
            showOtherResults_);
        group->setObjectName(QStringLiteral("video.repair.otherResults"));
        // Remembered in the view because the group itself is thrown away on a rebuild; the next
        // one starts from this value.
        connect(group, &VideoDisclosure::expandedChanged, this, [this](bool on) { showOtherResults_ = on; });
        list->addWidget(ruled(group));
    }
    list->addWidget(details());
    list->addStretch(1);

    // Stays null when nothing can be repaired: the page is then asked for no action row, and the
    // repair button is not made.
    QBoxLayout* row = nullptr;
    QWidget* page = VideoToolParts::page(column, 920, repairable.empty() ? nullptr : &row);
    if (row != nullptr) {
        row->addWidget(Paint::label(text(L("video.repair.keepOriginal")), Type::secondary(), Theme::ink(), true), 1);
        auto* button = new PrimaryButton("wrench.and.screwdriver", text(L("video.repair.execute")));
        connect(button, &QAbstractButton::clicked, this, [this] { session_.repairSelected(); });
        // Kept so that refreshReview() can switch the button on and off as the selection changes,
        // without building the page again.
        primary_ = button;
        row->addWidget(button);
    }
    return page;
}

QWidget* VideoRepairView::unresolvedSection(const Inspections& unresolved, bool titled) {
    // What could not be checked or cannot be repaired is never folded into
    // the videos needing no repair: it is listed, open, under its own count
    // (the empty review's headline is that count).
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("video.repair.unresolved"));
    auto* inner = new QVBoxLayout(section);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(16);
    if (titled)
        inner->addWidget(
            Paint::label(text(LP("video.repair.review.unresolved", static_cast<std::int64_t>(unresolved.size()))),
                         Type::bodyStrong(), Theme::ink(), true));
    inner->addWidget(inspectionList(unresolved));
    return section;
}

// A fixed text on what the tool can do. It depends on no session state, so the function captures
// nothing, and the group starts folded on each rebuild.
QWidget* VideoRepairView::details() {
    auto* title = Paint::label(text(L("video.repair.review.details")), Type::secondary(), Theme::muted());
    auto* group = new VideoDisclosure(
        title,
        [] {
            auto* box = new QWidget;
            auto* inner = new QVBoxLayout(box);
            inner->setContentsMargins(0, 8, 0, 0);
            inner->addWidget(Paint::label(text(L("video.repair.capability")), Type::secondary(), Theme::muted(), true));
            return box;
        },
        false);
    return ruled(group);
}

// Gathers the reasons why the check may not cover the whole folder. The three tests are
// independent, so a failed scan, unreadable folders and a stop can all be listed together. Returns
// null when none applies, which both callers test for.
QWidget* VideoRepairView::warnings() {
    std::vector<QWidget*> lines;
    const QColor color = Theme::amberDark();
    if (const auto& error = session_.scanError())
        lines.push_back(VideoToolParts::notice("exclamationmark.triangle", text(*error), Type::secondary(), color));
    if (session_.unreadableLocations() > 0)
        lines.push_back(
            VideoToolParts::notice("exclamationmark.triangle",
                                   text(L("video.repair.unreadableFolders", LNumber(session_.unreadableLocations()))),
                                   Type::secondary(), color));
    if (session_.stopRequested())
        lines.push_back(
            VideoToolParts::notice("pause.circle", text(L("video.repair.checkStopped")), Type::secondary(), color));
    // Tested before the box is made, so no widget is left without an owner.
    if (lines.empty()) return nullptr;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (QWidget* line : lines) column->addWidget(line);
    return box;
}

// The page's top when no video can be repaired. One headline is picked from four cases, tested in
// order of weight: unresolved videos, an incomplete check, an empty folder, and last the plain
// good news set as the default. With two unresolved videos and one unreadable folder the headline
// counts the 2, and the folder is still named in the warnings below.
QWidget* VideoRepairView::emptyReview(const Inspections& others, const Inspections& unresolved) {
    const bool clean = !session_.scanError() && session_.unreadableLocations() == 0 && !session_.stopRequested();
    // Zero videos found means an empty folder only if the search ran to its end; a failed or
    // stopped one may also have found none.
    const bool emptyFolder = clean && session_.discoveredCount() == 0;
    std::string symbol = "checkmark.circle";
    QColor color = Theme::greenDark();
    QColor fill = Theme::greenBg();
    std::string heading = L("video.repair.review.noRepairable");
    if (!unresolved.empty()) {
        // Nothing to repair is not nothing wrong: the headline counts the
        // videos that could not be checked or cannot be repaired.
        symbol = "exclamationmark.triangle";
        color = Theme::amberDark();
        fill = Theme::amberBg();
        heading = LP("video.repair.review.unresolved", static_cast<std::int64_t>(unresolved.size()));
    } else if (!clean) {
        // Folders that could not be read, a walk that failed or a stopped
        // check leave videos unchecked: saying none needs repairing would
        // vouch for them.
        symbol = "exclamationmark.triangle";
        color = Theme::amberDark();
        fill = Theme::amberBg();
        heading = L("video.repair.review.incomplete");
    } else if (emptyFolder) {
        // Keeps the green colours set above, as an empty folder is no warning; just the symbol and
        // the words differ.
        symbol = "video.slash";
        heading = L("video.repair.emptyFolder");
    }

    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 18, 0, 0);
    column->setSpacing(22);
    auto* top = new QHBoxLayout;
    top->setSpacing(18);
    auto* icon = new Card(8, fill, fill);
    icon->setFixedSize(52, 52);
    auto* iconLayout = new QVBoxLayout(icon);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new SymbolView(symbol, 23, color);
    glyph->setObjectName(QStringLiteral("video.repair.stateSymbol"));
    iconLayout->addWidget(glyph, 0, Qt::AlignCenter);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(Paint::label(text(heading), Type::system(18, QFont::DemiBold), Theme::ink(), true));
    texts->addWidget(Paint::label(
        text(L("video.repair.review.checked", LNumber(static_cast<std::int64_t>(session_.inspections().size())))),
        Type::body(), Theme::muted()));
    top->addLayout(texts, 1);
    column->addLayout(top);
    if (QWidget* notes = warnings()) column->addWidget(notes);
    // Left out when both groups are empty, as the row would show nothing but zeros.
    if (!others.empty() || !unresolved.empty()) column->addWidget(resultCounts(others, unresolved));
    auto* choose = new PrimaryButton("folder", text(L("video.repair.choose")));
    choose->setObjectName(QStringLiteral("video.repair.chooseAnotherFolder"));
    connect(choose, &QAbstractButton::clicked, this, [this] { (void)session_.chooseFolder(); });
    // The review has no action row in this case, so the way on to another folder sits in the
    // content.
    column->addWidget(choose, 0, Qt::AlignLeft);
    return box;
}

QWidget* VideoRepairView::inspectionList(const Inspections& items) {
    auto* card = new Card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    // A folder may hold thousands of videos: rows are made as they come into
    // view, from a copy that stays valid until the column is gone.
    std::vector<VideoRepairInspection> rows;
    rows.reserve(items.size());
    for (const auto* item : items) rows.push_back(*item);
    // Taken before the vector is moved into the function below. Arguments are evaluated in no
    // fixed order, so asking for the size inside that call could read a vector already emptied.
    const auto count = static_cast<int>(rows.size());
    column->addWidget(new LazyColumn(
        count, 92, [this, rows = std::move(rows)](int index) { return inspectionRow(rows[std::size_t(index)]); }, 1,
        true));
    return card;
}

// Serves all three groups of the review. A repairable video gets a tick that changes the
// selection; the others get a symbol in its place, since they cannot be chosen.
QWidget* VideoRepairView::inspectionRow(const VideoRepairInspection& inspection) {
    auto* rowBox = new QWidget;
    auto* row = new QHBoxLayout(rowBox);
    row->setContentsMargins(0, 14, 0, 14);
    row->setSpacing(14);
    const bool repairable = canRepair(inspection.issue);
    if (repairable) {
        // The handler below keeps its own copy of the path, so it does not depend on the
        // inspection passed in.
        const std::filesystem::path url = inspection.url;
        // The tick's state is read from the session when the row is made, so a row scrolled into
        // view late still shows the current selection.
        auto* box = VideoToolParts::tick(session_.selected().contains(url), text(url.filename().string()));
        connect(box, &SelectCircle::toggledByUser, this, [this, url](bool on) { session_.setSelected(url, on); });
        // Pairs the tick with its path so that it can be found again. Rows are made on demand, so
        // a video not yet scrolled to has no entry.
        selectionTicks_.emplace_back(url, box);
        row->addWidget(box, 0, Qt::AlignVCenter);
    } else {
        const bool damaged = inspection.issue == VideoRepairIssue::damagedNotRepairable;
        // Three cases: no known damage gets the check mark, damage beyond repair the triangle, and
        // any other issue the neutral information sign.
        const char* name = inspection.issue == VideoRepairIssue::noKnownDamage ? "checkmark.circle"
                           : damaged                                           ? "exclamationmark.triangle"
                                                                               : "info.circle";
        auto* symbol = new SymbolView(name, 14, damaged ? Theme::amberDark() : Theme::muted());
        symbol->setFixedWidth(16);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
    }
    // Wider than the flag of the same name in the branch above: repairable videos count as damaged
    // here too, so their issue is written in amber as well.
    const bool damaged = repairable || inspection.issue == VideoRepairIssue::damagedNotRepairable;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(VideoToolParts::fileName(inspection.url, Type::bodyStrong()));
    texts->addWidget(Paint::label(text(L(titleKey(inspection.issue))), Type::secondary(),
                                  damaged ? Theme::amberDark() : Theme::muted()));
    // The report is optional and is tested before it is read. The line appears from one bad sample
    // on: 3 bad of 1200 passes "3" and "1200" to the text, and 0 bad adds no line.
    if (inspection.report && inspection.report->badSamples >= 1) {
        texts->addWidget(Paint::label(text(L("video.repair.damage", plain(inspection.report->badSamples),
                                             plain(inspection.report->totalSamples))),
                                      Type::caption(), Theme::muted()));
    }
    // Why it could not be checked or cannot be repaired, in its own words.
    if (!inspection.reason.empty())
        texts->addWidget(Paint::label(text(inspection.reason.text()), Type::caption(), Theme::muted(), true));
    texts->addWidget(VideoToolParts::folderLine(inspection.url));
    row->addLayout(texts, 1);
    return rowBox;
}

// The page after a repair run: how many were saved and failed, how many were not reached, and a
// row for each result.
QWidget* VideoRepairView::completion() {
    const auto& results = session_.results();
    const bool anyBeside = std::ranges::any_of(results, [](const auto& r) { return r.besideOriginal(); });
    // True while at least one output lies beside its original and the user has not yet decided
    // what becomes of the originals. It shapes both the rows' actions and the page around them.
    const bool deciding = anyBeside && !session_.originalsDecided();
    const auto saved = std::ranges::count_if(results, [](const auto& r) { return r.output.has_value(); });
    const auto failed = std::ranges::count_if(results, [](const auto& r) { return r.error.has_value(); });

    auto* column = new QWidget;
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(36, 36, 36, 36);
    list->setSpacing(16);
    list->addWidget(
        Paint::label(text(L("video.repair.done", plain(saved), plain(failed))), Type::sectionTitle(), Theme::ink()));
    // A run that ended early leaves videos untouched: 4 completed of 10 reports 6 remaining. After
    // a full run the line is absent.
    if (session_.completed() < session_.total())
        list->addWidget(Paint::label(text(L("video.repair.remaining", plain(session_.total() - session_.completed()))),
                                     Type::secondary(), Theme::muted()));
    if (QLabel* originals = originalsLine("video.repair.resultsHint")) list->addWidget(originals);

    // The row function below looks up the result by index when a row is made and copies none of
    // them. It relies on the session's results staying as long as the count given to the column.
    auto* card = new Card;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Rows are made as they come into view; the content is rebuilt whenever
    // the results change.
    rows->addWidget(new LazyColumn(
        static_cast<int>(results.size()), 80,
        [this, deciding](int index) { return resultRow(session_.results()[std::size_t(index)], deciding); }, 1, true));
    list->addWidget(card);
    list->addStretch(1);

    return completionPage(column, deciding);
}

// The presence of an output decides the whole row: the frame counts and the fate of the original
// if there is one, the reason for the failure if not.
QWidget* VideoRepairView::resultRow(const VideoRepairSession::Result& result, bool deciding) {
    auto* rowBox = new QWidget;
    auto* row = new QHBoxLayout(rowBox);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    const bool ok = result.output.has_value();
    row->addWidget(new SymbolView(ok ? "checkmark.circle.fill" : "exclamationmark.triangle", 18,
                                  ok ? Theme::green() : Theme::amber()),
                   0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(VideoToolParts::fileName(result.source, Type::bodyStrong()));
    if (ok) {
        texts->addWidget(Paint::label(
            text(L("video.repair.frames", plain(result.output->keptFrames), plain(result.output->totalFrames))),
            Type::secondary(), Theme::muted()));
        // A result beside its original says nothing more until the originals are decided, then
        // shows what happened to that one. A result saved elsewhere says so at once, as it waits
        // for no decision.
        if (result.besideOriginal()) {
            if (session_.originalsDecided())
                texts->addWidget(new VideoOriginalOutcomeText(result.original, "video.repair.originalTrashed"));
        } else {
            texts->addWidget(
                Paint::label(text(L("video.repair.savedElsewhere")), Type::secondary(), Theme::muted(), true));
        }
    } else {
        // Without a reason the line is made with an empty text rather than reading an empty
        // optional.
        texts->addWidget(Paint::label(text(result.reason().value_or("")), Type::secondary(), Theme::amberDark(), true));
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    // Both conditions are needed: the page may be waiting for a decision because of other results,
    // while this one was saved elsewhere and has no original to decide on.
    addResultActions(row, result, result.besideOriginal() && deciding);
    return rowBox;
}

}  // namespace tessary

#include "moc_VideoRepairView.cpp"
