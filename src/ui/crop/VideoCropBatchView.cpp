/*
 * Builds the pages for cropping a folder of videos: the review list, the result list, and the
 * editor opened from a row. The pages are drawn from the session's state, and ticks, regions and
 * decisions are written straight back to it, so widgets can be thrown away and made again. A
 * change of the candidates or failures rebuilds the content, while refreshReview() alters the few
 * widgets that follow the selection. Rows are tied to their video by its path, which is looked up
 * again when needed, since positions and references into the session's lists may not outlast a
 * change.
 */
#include "ui/crop/VideoCropBatchView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/crop/VideoCropEditor.h"
#include "ui/crop/VideoCropPreview.h"
#include "ui/crop/VideoCropProgressView.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoOriginalsReview.h"

namespace tessary {
namespace {

using Phase = VideoCropBatchSession::Phase;
namespace Type = Theme::Typography;

QString text(const std::string& value) { return Paint::qs(value); }
std::string plain(std::int64_t n) { return std::to_string(n); }
std::string dimensions(VideoCropSize size) { return VideoCropEditor::dimensionsText(size).toStdString(); }

// A column of texts centred in a row taller than itself.
QVBoxLayout* centredColumn(QBoxLayout* row, int spacing) {
    // Made without a parent: adding it to the row hands it to the widget that carries the row's
    // layout.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // The stretch of 1 takes the row's spare width, while the alignment keeps the box at its own
    // height in the middle.
    row->addWidget(box, 1, Qt::AlignVCenter);
    return column;
}

}  // namespace

// The candidate's stored analysis and insets go in with it, so the editor opens on the region as
// last adjusted instead of looking at the video anew. The caller gets a bare pointer; edit()
// settles when the dialog is deleted.
VideoCropBatchView::EditorFactory VideoCropBatchView::defaultEditorFactory() {
    return [](const VideoCropCandidate& candidate, std::function<void(const VideoCropInsets&)> onConfirm,
              QWidget* parent) {
        return new VideoCropEditor(candidate.url, candidate.analysis, candidate.insets, std::move(onConfirm), parent);
    };
}

VideoCropBatchView::VideoCropBatchView(VideoCropBatchSession& session, std::function<void()> onBack,
                                       EditorFactory makeEditor, VideoToolParts::Revealer reveal, QWidget* parent)
    : VideoFolderToolView(
          session,
          {text(L("video.crop.entryTitle")), text(L("video.crop.intro")), text(L("video.crop.chooseFolder")),
           text(L("video.crop.after")), text(L("video.crop.idle")), "crop"},
          std::move(onBack), std::move(reveal), parent),
      makeEditor_(std::move(makeEditor)) {
    // Both signals need a rebuild because review() fixes the number of rows and copies the
    // failures when it builds the page.
    for (auto signal : {&VideoCropBatchSession::candidatesChanged, &VideoCropBatchSession::failuresChanged})
        connect(&session_, signal, this, [this] { rebuild(); });
    // The first build has to wait for this constructor: during the base class's own constructor a
    // virtual call would not reach the overrides below.
    rebuild();
}

QWidget* VideoCropBatchView::progress() { return new VideoCropProgressView(session_); }

// Clears the pointers to widgets inside the content, so that refreshReview(), which tests them for
// null, does not reach widgets that are gone. A new pointer into the review page needs its line
// here.
void VideoCropBatchView::forgetContent() {
    selectAll_ = nullptr;
    selectedCount_ = nullptr;
}

// Brings the review page in step with the selection without building it again, which keeps the
// rows as they are. It also gives the select-all button and the count their first text, since
// review() creates both empty, so it has to run after review() as well as after a change of
// selection.
void VideoCropBatchView::refreshReview() {
    if (primary_ != nullptr) primary_->setEnabled(session_.canExport());
    // The cast holds because review() stores nothing but a SecondaryButton here. With no
    // candidates the button is not made and the pointer stays null.
    if (auto* all = static_cast<SecondaryButton*>(selectAll_))
        all->setTitle(text(L(session_.allCandidatesSelected() ? "video.crop.deselectAll" : "video.crop.selectAll")));
    if (selectedCount_ != nullptr)
        selectedCount_->setText(
            text(L("video.crop.selected", plain(static_cast<std::int64_t>(session_.selectedCandidates().size())))));
}

QWidget* VideoCropBatchView::review() {
    const auto& candidates = session_.candidates();
    const auto& failures = session_.failures();
    // "No videos" or "none has bars" only of a folder looked at in full:
    // unreadable folders may hold videos with bars.
    const bool emptyReview = candidates.empty() && !session_.scanError() && !session_.stopped() && failures.empty() &&
                             session_.unreadableLocations() == 0;

    auto* column = new QWidget;
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(36, 36, 36, 36);
    list->setSpacing(18);
    auto* summary = new QHBoxLayout;
    summary->setSpacing(12);
    summary->addWidget(
        Paint::label(text(L("video.crop.batchSummary", plain(static_cast<std::int64_t>(candidates.size())))),
                     Type::sectionTitle(), Theme::ink()));
    summary->addStretch(1);
    if (!candidates.empty()) {
        auto* all = new SecondaryButton(std::nullopt, {}, 32);
        connect(all, &QAbstractButton::clicked, this, [this] {
            // The state is asked at the moment of the click, the same question refreshReview()
            // asks for the title, so the action and the title agree. With 3 of 5 videos ticked the
            // click selects the rest; with 5 of 5 it clears them.
            if (session_.allCandidatesSelected())
                session_.deselectAllCandidates();
            else
                session_.selectAllCandidates();
        });
        selectAll_ = all;
        summary->addWidget(all);
    }
    list->addLayout(summary);
    if (!candidates.empty())
        list->addWidget(Paint::label(text(L("video.crop.batchReviewHint")), Type::secondary(), Theme::muted(), true));
    // One marked candidate is enough for this summary; candidateRow() repeats the warning on each
    // video it applies to.
    if (std::ranges::any_of(candidates, [](const auto& c) { return c.analysis.hasBorderOverlays; }))
        list->addWidget(VideoToolParts::notice("exclamationmark.triangle", text(L("video.crop.borderOverlaysSummary")),
                                               Type::secondary(), Theme::amberDark()));
    if (const auto& error = session_.scanError())
        list->addWidget(
            VideoToolParts::notice("exclamationmark.triangle", text(*error), Type::body(), Theme::amberDark()));
    if (session_.unreadableLocations() > 0)
        list->addWidget(Paint::label(text(L("video.repair.unreadableFolders", plain(session_.unreadableLocations()))),
                                     Type::secondary(), Theme::amberDark()));
    if (session_.stopped())
        list->addWidget(Paint::label(text(L("video.crop.scanStopped")), Type::secondary(), Theme::muted()));
    // A scan that met 40 videos and proposed nothing says there are no candidates; one that met
    // none says there are no videos. If the list is empty but the scan failed, was stopped or left
    // something unread, the other branch adds a column of no rows and the lines above tell why.
    if (emptyReview) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("video.crop.empty"));
        auto* row = new QHBoxLayout(empty);
        row->setContentsMargins(0, 24, 0, 24);
        row->setSpacing(8);
        row->addWidget(new SymbolView("film", 15, Theme::muted()));
        row->addWidget(Paint::label(text(L(session_.total() != 0 ? "video.crop.noCandidates" : "video.crop.noVideos")),
                                    Type::body(), Theme::muted()),
                       1);
        list->addWidget(empty);
    } else {
        // Rows are made as they come into view: a folder may hold thousands
        // of candidates. The content is rebuilt whenever they change.
        list->addWidget(new LazyColumn(
            static_cast<int>(candidates.size()), 126,
            [this](int index) { return candidateRow(session_.candidates()[std::size_t(index)]); }, 18, false));
    }
    if (session_.noSuggestionCount() > 0)
        list->addWidget(Paint::label(text(L("video.crop.skipped", plain(session_.noSuggestionCount()))),
                                     Type::secondary(), Theme::muted()));
    if (!failures.empty()) {
        auto* title =
            Paint::label(text(L("video.crop.scanFailures", plain(static_cast<std::int64_t>(failures.size())))),
                         Type::secondary(), Theme::ink());
        // A copy, because the function below keeps its own list: the failures variable is a
        // reference into the session, and a captured reference would depend on that list staying
        // unchanged.
        const std::vector<VideoCropBatchSession::Failure> items = failures;
        auto* group = new VideoDisclosure(
            title,
            [items] {
                auto* box = new QWidget;
                auto* lines = new QVBoxLayout(box);
                lines->setContentsMargins(0, 6, 0, 0);
                lines->setSpacing(4);
                for (const auto& failure : items)
                    lines->addWidget(Paint::label(text(failure.url.filename().string() + " — " + failure.reason()),
                                                  Type::secondary(), Theme::muted(), true));
                return box;
            },
            false);
        group->setObjectName(QStringLiteral("video.crop.failures"));
        list->addWidget(group);
    }
    list->addStretch(1);

    QBoxLayout* row = nullptr;
    // The call fills row with the layout of the page's bottom bar, which is used right after, so
    // nothing may touch row before this line.
    QWidget* page = VideoToolParts::page(column, 0, &row);
    row->setSpacing(20);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    selectedCount_ = Paint::label({}, Type::bodyStrong(), Theme::ink());
    texts->addWidget(selectedCount_);
    texts->addWidget(Paint::label(text(L("video.crop.replaceOriginal")), Type::secondary(), Theme::muted(), true));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto* button = new PrimaryButton("crop", text(L("video.crop.confirmBatch")));
    connect(button, &QAbstractButton::clicked, this, [this] { session_.exportSelected(); });
    // Kept so that refreshReview() can enable it by canExport(); its state is not set here.
    primary_ = button;
    row->addWidget(button);
    return page;
}

// Builds one review row. The candidate is a reference into the session's list, so each handler
// captures a copy of the path instead and stays valid when that list changes.
QWidget* VideoCropBatchView::candidateRow(const VideoCropCandidate& candidate) {
    auto* card = new Card;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    const std::filesystem::path url = candidate.url;
    auto* box = VideoToolParts::tick(session_.selected().contains(url), text(url.filename().string()));
    connect(box, &SelectCircle::toggledByUser, this, [this, url](bool on) { session_.setSelected(url, on); });
    selectionTicks_.emplace_back(url, box);
    row->addWidget(box, 0, Qt::AlignVCenter);

    auto* open = new QToolButton;
    open->setAutoRaise(true);
    open->setFixedSize(144, 94);
    open->setToolTip(text(L("video.crop.adjust")));
    open->setCursor(Qt::PointingHandCursor);
    VideoCropThumbnail* picture = thumbnail(candidate, QSize(144, 94));
    picture->setPlayBadge(true);
    picture->setParent(open);
    // The picture covers the whole button, so it has to let the mouse through; otherwise it would
    // take the clicks meant for the button beneath.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(open, &QToolButton::clicked, this, [this, url] { edit(url); });
    row->addWidget(open, 0, Qt::AlignVCenter);

    QVBoxLayout* texts = centredColumn(row, 6);
    texts->addWidget(VideoToolParts::fileName(url, Type::bodyStrong()));
    // Without an output region both sizes are the full picture: 1920 × 1080 is then shown as
    // staying 1920 × 1080.
    const auto keep = candidate.outputRect();
    const VideoCropSize shown = candidate.analysis.displaySize;
    texts->addWidget(
        Paint::label(text(L("video.crop.dimensions", dimensions(shown), dimensions(keep ? keep->size() : shown))),
                     Type::secondary(), Theme::purple()));
    if (candidate.analysis.hasBorderOverlays)
        texts->addWidget(VideoToolParts::notice("exclamationmark.triangle", text(L("video.crop.borderOverlays")),
                                                Type::secondary(), Theme::amberDark()));
    texts->addWidget(VideoToolParts::folderLine(url));
    row->addSpacing(8);
    auto* adjust = new SecondaryButton(std::nullopt, text(L("video.crop.adjust")), 32);
    connect(adjust, &QAbstractButton::clicked, this, [this, url] { edit(url); });
    row->addWidget(adjust, 0, Qt::AlignVCenter);
    return card;
}

// Returns the picture at once and fills in the frame from the cache or when the loader reports it.
// The connection is made before the request, so a frame that arrives quickly is not missed. Using
// the picture as the connection's context ends the connection with it, which matters because rows
// come and go while loading goes on.
VideoCropThumbnail* VideoCropBatchView::thumbnail(const VideoCropCandidate& candidate, QSize size) {
    auto* picture = new VideoCropThumbnail(candidate.analysis.displaySize, {}, candidate.insets, size);
    VideoCropThumbnails& pictures = session_.thumbnails();
    // Sharp on a screen of two device pixels to the point.
    const int maxPixel = 2 * std::max(size.width(), size.height());
    const std::filesystem::path url = candidate.url;
    const auto show = [picture, &pictures, url, maxPixel] {
        // A miss leaves the picture without a frame. The size is part of the lookup: a review row
        // of 144 by 94 asks for 288 pixels, a result row of 112 by 72 for 224.
        if (const auto image = pictures.cached(url, maxPixel)) picture->setFrame(VideoCropFrame::image(*image));
    };
    // The signal reaches every living thumbnail, so each one picks out its own video and its own
    // size.
    connect(&pictures, &VideoCropThumbnails::loaded, picture,
            [show, url, maxPixel](const std::filesystem::path& video, int pixels) {
                if (video == url && pixels == maxPixel) show();
            });
    show();
    pictures.request(candidate, maxPixel);
    return picture;
}

// Counts outputs and errors separately: five results with four outputs and one error read as 4 and
// 1. The question about the originals is open while at least one copy was saved and no decision
// was made; a run that saved nothing does not ask.
QWidget* VideoCropBatchView::completion() {
    const auto& results = session_.results();
    const auto saved = std::ranges::count_if(results, [](const auto& r) { return r.output.has_value(); });
    const auto failed = std::ranges::count_if(results, [](const auto& r) { return r.error.has_value(); });
    const bool deciding = saved > 0 && !session_.originalsDecided();

    auto* column = new QWidget;
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(36, 36, 36, 36);
    list->setSpacing(18);
    list->addWidget(
        Paint::label(text(L("video.crop.batchDone", plain(saved), plain(failed))), Type::sectionTitle(), Theme::ink()));
    if (session_.stopped())
        list->addWidget(Paint::label(text(L("video.crop.exportStopped")), Type::body(), Theme::muted()));
    // The line may be absent, in which case the call gives null and nothing is added.
    if (QLabel* originals = originalsLine("video.crop.resultsHint")) list->addWidget(originals);
    // A run over a large folder may list thousands: rows are made as they
    // come into view. The content is rebuilt whenever the results change.
    list->addWidget(new LazyColumn(
        static_cast<int>(results.size()), 104,
        [this, deciding](int index) { return resultRow(session_.results()[std::size_t(index)], deciding); }, 18,
        false));
    list->addStretch(1);

    return completionPage(column, deciding);
}

// Builds one result row. Its picture comes from the candidate with the same path, and since a
// result does not carry an analysis, a symbol stands in when that candidate is no longer listed.
QWidget* VideoCropBatchView::resultRow(const VideoCropBatchSession::Result& result, bool deciding) {
    auto* card = new Card;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    const auto& candidates = session_.candidates();
    const auto candidate = std::ranges::find(candidates, result.source, &VideoCropCandidate::url);
    const bool ok = result.output.has_value();
    if (candidate != candidates.end()) {
        row->addWidget(thumbnail(*candidate, QSize(112, 72)), 0, Qt::AlignVCenter);
    } else {
        row->addWidget(new SymbolView(ok ? "checkmark.circle.fill" : "exclamationmark.triangle", 18,
                                      ok ? Theme::green() : Theme::amber()),
                       0, Qt::AlignVCenter);
    }
    QVBoxLayout* texts = centredColumn(row, 4);
    texts->addWidget(VideoToolParts::fileName(result.source, Type::bodyStrong()));
    if (result.error) {
        // The reason is read without a test, so a result with an error must also have a reason.
        texts->addWidget(Paint::label(text(*result.reason()), Type::secondary(), Theme::amberDark(), true));
    } else if (result.sourceSnapshot && result.outputSnapshot) {
        // The text made for two pixel sizes is used here for two file sizes, before and after.
        // Both snapshots are needed, or the line is left out.
        texts->addWidget(Paint::label(text(L("video.crop.dimensions", formatBytes(result.sourceSnapshot->size),
                                             formatBytes(result.outputSnapshot->size))),
                                      Type::secondary(), Theme::muted()));
    }
    if (ok && session_.originalsDecided())
        texts->addWidget(new VideoOriginalOutcomeText(result.original, "video.crop.originalTrashed"));
    row->addSpacing(8);
    addResultActions(row, result, deciding);
    return card;
}

// The pointer is guarded, so this turns null by itself once the dialog has been deleted.
VideoCropEditor* VideoCropBatchView::editor() const { return editor_; }

// Opens the editor for the video at this path. A path that is no longer among the candidates, or a
// missing factory, makes it do nothing.
void VideoCropBatchView::edit(const std::filesystem::path& url) {
    const auto& candidates = session_.candidates();
    const auto candidate = std::ranges::find(candidates, url, &VideoCropCandidate::url);
    if (candidate == candidates.end() || !makeEditor_) return;
    // One editor at a time: the earlier one is turned away first, and its changes are not taken
    // over.
    if (editor_) editor_->reject();
    // The handler keeps the path rather than the candidate, because the list may have changed by
    // the time the region is confirmed.
    VideoCropEditor* sheet = makeEditor_(
        *candidate, [this, url](const VideoCropInsets& insets) { session_.updateRegion(url, insets); }, this);
    if (sheet == nullptr) return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = sheet;
    // open() returns at once, so nothing after it may count on a result; the region comes back
    // through the handler above.
    sheet->open();
}

}  // namespace tessary

#include "moc_VideoCropBatchView.cpp"
