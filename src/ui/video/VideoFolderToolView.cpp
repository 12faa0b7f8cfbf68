/*
 * The common frame of the folder tools, written once for any session type with the same interface.
 * Session signals either rebuild the page below the header or only refresh its ticks and decision
 * bar, and the buttons act by calling the session. The page is chosen from the session's busy flag
 * and phase, and each rebuild drops the old page together with the pointers into it.
 */
#include "ui/video/VideoFolderToolView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/crop/VideoCropBatchSession.h"
#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoOriginalsReview.h"

namespace tessary {

// The texts for the idle page and the comparison are copied into members, since those are built
// long after the constructor's reference may be gone. No page is made here; the body stays empty
// until rebuild() first runs.
template <class Session>
VideoFolderToolView<Session>::VideoFolderToolView(Session& session, const Texts& texts, std::function<void()> onBack,
                                                  VideoToolParts::Revealer reveal, QWidget* parent)
    : QWidget(parent),
      session_(session),
      onBack_(std::move(onBack)),
      reveal_(std::move(reveal)),
      after_(texts.after),
      idle_(texts.idle),
      idleSymbol_(texts.idleSymbol),
      choose_(texts.choose) {
    Paint::background(this, Theme::canvas());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new VideoToolHeader(texts.title, texts.intro, texts.choose);
    column->addWidget(header_);
    column->addWidget(VideoToolParts::divider());
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_, 1);
    connect(header_, &VideoToolHeader::backRequested, this, [this] { back(); });
    connect(header_, &VideoToolHeader::chooseRequested, this, [this] { (void)session_.chooseFolder(); });
    connect(&session_, &Session::phaseChanged, this, [this] {
        phaseEntered();
        rebuild();
    });
    // The three signals share one signature, which the braced list needs in order to deduce a
    // single type for the loop variable.
    for (auto signal : {&Session::resultsChanged, &Session::folderChanged, &Session::originalsDecidedChanged})
        connect(&session_, signal, this, [this] { rebuild(); });
    // Changes of selection or removals keep the page and its widgets in place; only the ticks and
    // what depends on them are updated.
    connect(&session_, &Session::selectedChanged, this, [this] { refreshTicks(); });
    connect(&session_, &Session::removalsChanged, this, [this] { refreshTicks(); });
}

template <class Session>
void VideoFolderToolView<Session>::rebuild() {
    // The header is updated before the early return below, so the folder and busy state stay
    // current even when the page is kept.
    header_->setFolder(session_.sourceDirectory());
    header_->setBusy(session_.isBusy());
    const bool busy = session_.isBusy();
    // Results that come in during a run would otherwise rebuild the progress page each time. It is
    // kept as long as the session stays busy, even from one busy phase to the next.
    if (busy && progressShown_ && content_ != nullptr) return;
    if (content_ != nullptr) Paint::discard(content_);
    content_ = nullptr;
    // These pointers and the two tick collections refer to widgets of the discarded page, so they
    // are emptied before a new page fills in those it has.
    primary_ = nullptr;
    backToReview_ = nullptr;
    decision_ = nullptr;
    barRow_ = nullptr;
    selectionTicks_.clear();
    removalTicks_.clear();
    forgetContent();
    progressShown_ = busy;
    const auto phase = session_.phase();
    if (busy) {
        content_ = progress();
    } else if (phase == Session::Phase::review) {
        content_ = review();
    } else if (phase == Session::Phase::done) {
        content_ = completion();
    } else {
        content_ = idlePage();
    }
    body_->addWidget(content_);
    // New tick boxes and an empty decision row take their state from the session here, so the page
    // builders need not set it.
    refreshTicks();
}

template <class Session>
void VideoFolderToolView<Session>::refreshTicks() {
    VideoToolParts::syncTicks(selectionTicks_, session_.selected());
    VideoToolParts::syncTicks(removalTicks_, session_.removals());
    if (session_.phase() == Session::Phase::review) refreshReview();
    placeDecisionBar();
}

template <class Session>
QWidget* VideoFolderToolView<Session>::completionPage(QWidget* column, bool deciding) {
    // While the user is still deciding, the page offers a row for the decision bar; otherwise it
    // offers the two buttons. The pointers not set here keep the null that rebuild() gave them.
    const auto done = VideoToolParts::completionPage(
        column, deciding, [this] { session_.backToReview(); }, [this] { back(); });
    if (deciding) {
        barRow_ = done.decisionRow;
    } else {
        backToReview_ = done.backToReview;
        primary_ = done.done;
    }
    return done.page;
}

template <class Session>
void VideoFolderToolView<Session>::addResultActions(QBoxLayout* row, const typename Session::Result& result,
                                                    bool removable) {
    const auto copy = result.outputURL();
    // Without an output file there is nothing to compare or reveal, so the row gets no actions.
    if (!copy) return;
    // The third value is false once the original is in the trash, and the last one starts the
    // removal tick from the session's current choice.
    const VideoToolParts::ResultActions actions{result.source, *copy, result.original != VideoOriginalOutcome::trashed,
                                                removable, session_.removals().contains(result.source)};
    const VideoToolParts::ResultHandlers handlers{
        [this](const std::filesystem::path& source) { compare(source); }, reveal_,
        [this](const std::filesystem::path& source, bool on) { session_.setRemoval(source, on); }};
    VideoToolParts::addResultActions(row, actions, handlers, removalTicks_);
}

// Returns null when no result lies beside its original, so the caller must check before adding the
// label. Until the decision is made the text comes from the given key; after that it is made of
// counts.
template <class Session>
QLabel* VideoFolderToolView<Session>::originalsLine(const char* decidingKey) const {
    std::int64_t beside = 0;
    std::int64_t trashed = 0;
    std::int64_t failed = 0;
    for (const auto& result : session_.results()) {
        if (!result.besideOriginal()) continue;
        ++beside;
        trashed += result.original == VideoOriginalOutcome::trashed ? 1 : 0;
        failed += result.original == VideoOriginalOutcome::failed ? 1 : 0;
    }
    if (beside == 0) return nullptr;
    std::string line = L(decidingKey);
    // Once decided, asking to choose would read as if nothing had been done.
    if (session_.originalsDecided()) {
        // Whatever was neither trashed nor failed counts as kept: of 5 copies beside their
        // originals with 2 trashed and 1 failed, 2 are kept. The failed count is mentioned only
        // when it is above zero.
        const std::int64_t kept = beside - trashed - failed;
        line = failed > 0 ? L("video.original.decidedFailed", LNumber(trashed), LNumber(kept), LNumber(failed))
                          : L("video.original.decided", LNumber(trashed), LNumber(kept));
    }
    auto* label = Paint::label(Paint::qs(line), Theme::Typography::secondary(), Theme::muted(), true);
    label->setObjectName(QStringLiteral("video.tool.originals"));
    return label;
}

template <class Session>
void VideoFolderToolView<Session>::back() {
    // Calling an empty std::function throws, so a view made without a handler ignores the request.
    if (onBack_) onBack_();
}

template <class Session>
void VideoFolderToolView<Session>::placeDecisionBar() {
    // Only a completion page that is still deciding sets barRow_, so on other pages there is
    // nothing to place.
    if (barRow_ == nullptr) return;
    // The bar is replaced rather than updated because it is built for a given number of removals.
    // decision_ must take the returned bar, as the next call passes it in as the one to replace.
    decision_ = VideoToolParts::replaceDecisionBar(
        barRow_, decision_, static_cast<int>(session_.removals().size()), [this] { session_.keepAllOriginals(); },
        [this] { session_.removeChosenOriginals(); });
}

template <class Session>
QWidget* VideoFolderToolView<Session>::idlePage() {
    // Before a folder is chosen the page says what choosing one does and
    // offers the button where the eye lands, not only in the header's corner.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("video.tool.idle"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(18);
    // With a stretch of 2 above and 3 below, the block sits a little over the middle: of 500 spare
    // pixels, 200 go above and 300 below.
    column->addStretch(2);
    column->addWidget(new SymbolView(idleSymbol_, 34, Theme::muted()), 0, Qt::AlignHCenter);
    auto* prompt = Paint::label(idle_, Theme::Typography::body(), Theme::muted(), true);
    prompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A wrapped label placed by alignment gets the height of its unwrapped
    // hint: its width and the height of that width are set here.
    prompt->setFixedWidth(440);
    prompt->setMinimumHeight(prompt->heightForWidth(440));
    column->addWidget(prompt, 0, Qt::AlignHCenter);
    auto* choose = new PrimaryButton("folder", choose_);
    choose->setObjectName(QStringLiteral("video.tool.chooseFolder"));
    connect(choose, &QAbstractButton::clicked, this, [this] { (void)session_.chooseFolder(); });
    column->addWidget(choose, 0, Qt::AlignHCenter);
    column->addStretch(3);
    return page;
}

template <class Session>
VideoCompareSheet* VideoFolderToolView<Session>::compareSheet() const {
    return compare_;
}

template <class Session>
void VideoFolderToolView<Session>::compare(const std::filesystem::path& source) {
    const auto& results = session_.results();
    const auto found = std::ranges::find(results, source, &Session::Result::source);
    // The source is looked up again at the click, because the results may have changed since the
    // button was made or the entry may have no output file.
    if (found == results.end() || !found->outputURL()) return;
    // An open comparison is closed first, so only one is up at a time.
    if (compare_) compare_->close();
    compare_ = VideoToolParts::openCompare(this, source, *found->outputURL(), after_);
}

// The member definitions are in this .cpp, so other files can link only against the session types
// instantiated here. A further session type needs its own line.
template class VideoFolderToolView<VideoCropBatchSession>;
template class VideoFolderToolView<VideoRepairSession>;

}  // namespace tessary
