/*
 * Lets the user set the crop of one video: a preview with playback, a slider for each edge, and a
 * footer that exports a copy or hands the region back. The session holds the insets, the analysis
 * and the export's state. Controls write to it and its signals redraw the dialog, renderInsets()
 * for values and renderState() for which parts are there. A confirm handler decides the mode: with
 * one, the main button returns the insets and closes; without one, it starts an export. Every way
 * out passes through closeSession(), which ends the session and releases the player once.
 */
#include "ui/crop/VideoCropEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/video/VideoPlayer.h"
#include "core/i18n/Localization.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SegmentedControl.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolView.h"
#include "ui/components/ThinBar.h"
#include "ui/components/TintedButton.h"
#include "ui/crop/VideoCropPreview.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoOriginalsReview.h"
#include "ui/video/VideoPlaybackControls.h"

namespace tessary {
namespace {

namespace Type = Theme::Typography;
using Edge = VideoCropEditor::Edge;

QString text(const std::string& value) { return Paint::qs(value); }

// The order in which the sliders stand from top to bottom. The arrays of sliders and labels go by
// the value of the enumerator instead, so this order can change freely.
constexpr std::array<Edge, 4> kEdges{Edge::top, Edge::bottom, Edge::left, Edge::right};

// Gives a reference, so that a slider can write one edge of a set of insets without a switch of
// its own. The last return is not reached for the four named edges.
double& field(VideoCropInsets& insets, Edge edge) {
    switch (edge) {
        case Edge::top:
            return insets.top;
        case Edge::bottom:
            return insets.bottom;
        case Edge::left:
            return insets.left;
        case Edge::right:
            return insets.right;
    }
    return insets.top;
}

// Takes the insets by value because field() needs something it may change.
double valueOf(VideoCropInsets insets, Edge edge) { return field(insets, edge); }

// The edge across the picture, which limits how far this one may move: top against bottom, left
// against right.
double opposite(VideoCropInsets insets, Edge edge) {
    switch (edge) {
        case Edge::top:
            return insets.bottom;
        case Edge::bottom:
            return insets.top;
        case Edge::left:
            return insets.right;
        case Edge::right:
            return insets.left;
    }
    return 0;
}

const char* titleKey(Edge edge) {
    switch (edge) {
        case Edge::top:
            return "video.crop.top";
        case Edge::bottom:
            return "video.crop.bottom";
        case Edge::left:
            return "video.crop.left";
        case Edge::right:
            return "video.crop.right";
    }
    return "";
}

// The editor's main actions are tinted purple, the video tools' colour.
QAbstractButton* prominent(const QString& title) { return new TintedButton(std::nullopt, title, Theme::purple(), 34); }

// The sheet's plain buttons, a size below the bottom bars' own; a narrow
// column squeezes them no narrower than their title.
QAbstractButton* bordered(const QString& title, double height = 32) {
    auto* button = new SecondaryButton(std::nullopt, title, height);
    button->setMinimumWidth(button->sizeHint().width());
    return button;
}

std::unique_ptr<VideoCropSession> singleSession(const std::filesystem::path& url) {
    return std::make_unique<VideoCropSession>(*QThreadPool::globalInstance(), url, VideoCropSession::defaultEngines());
}

VideoCropEditor::PlayerFactory defaultPlayer() {
    return [](const std::filesystem::path& file) -> std::unique_ptr<MediaPlayer> {
        return std::make_unique<VideoPlayer>(file);
    };
}

}  // namespace

// Two facing edges may take 85% between them, so 15% of the picture remains. With 0.2 cut on the
// other side this one may go to 0.65. The floor of 0.01 keeps the slider's range from becoming
// empty when the other side alone has 0.85 or more.
double VideoCropEditor::sliderMaximum(double oppositeEdge) { return std::max(0.85 - oppositeEdge, 0.01); }

QString VideoCropEditor::percentText(double fraction) { return QString::asprintf("%.1f%%", fraction * 100); }

// Cuts off fractions rather than rounding, so 1079.9 reads 1079. A size that is infinite or not a
// number becomes a dash, because converting it to an integer would be undefined.
QString VideoCropEditor::dimensionsText(VideoCropSize size) {
    const auto whole = [](double v) {
        return std::isfinite(v) ? QString::number(static_cast<long long>(std::trunc(v))) : QStringLiteral("–");
    };
    return whole(size.width) + QStringLiteral(" × ") + whole(size.height);
}

// For a video opened on its own: no analysis is given, so the session has to find one, and the
// empty handler makes the main button export.
VideoCropEditor::VideoCropEditor(const std::filesystem::path& url, QWidget* parent)
    : VideoCropEditor(singleSession(url), {}, defaultPlayer(), VideoToolParts::defaultRevealer(), parent) {}

// For a video already looked at: the known analysis and insets go into the session, and the
// handler receives the region that is settled on.
VideoCropEditor::VideoCropEditor(const std::filesystem::path& url, const VideoCropAnalysis& analysis,
                                 const VideoCropInsets& insets, ConfirmHandler onConfirm, QWidget* parent)
    : VideoCropEditor(std::make_unique<VideoCropSession>(*QThreadPool::globalInstance(), url, analysis, insets,
                                                         VideoCropSession::defaultEngines()),
                      std::move(onConfirm), defaultPlayer(), VideoToolParts::defaultRevealer(), parent) {}

// The constructor the other two lead to; session, player and reveal action can be supplied from
// outside. It builds the fixed frame once, while the middle and the footer are left as empty
// places for renderState() to fill.
VideoCropEditor::VideoCropEditor(std::unique_ptr<VideoCropSession> session, ConfirmHandler onConfirm,
                                 PlayerFactory makePlayer, VideoToolParts::Revealer reveal, QWidget* parent)
    : QDialog(parent),
      session_(std::move(session)),
      onConfirm_(std::move(onConfirm)),
      makePlayer_(std::move(makePlayer)),
      reveal_(std::move(reveal)) {
    setFixedSize(kSize);
    setWindowTitle(text(L("video.crop.title")));
    Paint::background(this, Theme::surface());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(14);
    header->addWidget(new SymbolView("crop", 22, Theme::purple()), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(Paint::label(text(L("video.crop.title")), Type::system(20, QFont::Bold), Theme::ink()));
    auto* name = new ElidedLabel(text(session_->url().filename().string()), Type::system(12), Theme::muted());
    name->setToolTip(name->text());
    titles->addWidget(name);
    header->addLayout(titles, 1);
    auto* close = bordered(text(L("common.close")));
    connect(close, &QAbstractButton::clicked, this, &VideoCropEditor::reject);
    close_ = close;
    header->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(VideoToolParts::divider());

    auto* middleBox = new QWidget;
    middle_ = new QStackedLayout(middleBox);
    column->addWidget(middleBox, 1);

    auto* footerBox = new QWidget;
    footerBox->setAutoFillBackground(true);
    Paint::background(footerBox, QColor(0, 0, 0, 9));
    footer_ = new QVBoxLayout(footerBox);
    footer_->setContentsMargins(24, 24, 24, 24);
    footer_->setSpacing(12);
    column->addWidget(footerBox);

    VideoCropSession& s = *session_;
    // These two change values in widgets that stay in place. Rebuilding here would destroy a
    // slider while it is being dragged.
    connect(&s, &VideoCropSession::insetsChanged, this, &VideoCropEditor::renderInsets);
    connect(&s, &VideoCropSession::showsCropChanged, this, &VideoCropEditor::renderInsets);
    // These change which parts the dialog consists of, so they go through renderState().
    for (auto signal :
         {&VideoCropSession::analysisChanged, &VideoCropSession::preparingChanged, &VideoCropSession::exportingChanged,
          &VideoCropSession::errorChanged, &VideoCropSession::exportedChanged})
        connect(&s, signal, this, &VideoCropEditor::renderState);
    // Progress moves the existing bar instead of rebuilding the footer at each step. The pointer
    // is null while the footer shows no export, and progressText_ is set and cleared along with
    // it.
    connect(&s, &VideoCropSession::progressChanged, this, [this] {
        if (progress_ == nullptr) return;
        progress_->setValue(session_->progress());
        // The last tenth is announced as checking the copy: 0.89 still reads as exporting, 0.9 as
        // validating. buildFooter() uses the same limit for the first text, and the two have to
        // match.
        progressText_->setText(text(L(session_->progress() >= 0.9 ? "video.crop.validating" : "video.crop.exporting")));
    });
    renderState();
}

// Covers a dialog destroyed without being closed. The preview and controls are child widgets,
// deleted after the members, so they must let go of the player before player_ is destroyed.
VideoCropEditor::~VideoCropEditor() { closeSession(); }

VideoCompareSheet* VideoCropEditor::compareSheet() const { return compare_; }

// Null until the adjusting page has been built; renderInsets() relies on that to skip missing
// sliders.
QSlider* VideoCropEditor::slider(Edge edge) const { return sliders_[static_cast<std::size_t>(edge)]; }
QLabel* VideoCropEditor::valueLabel(Edge edge) const { return values_[static_cast<std::size_t>(edge)]; }

// Work starts when the dialog is shown, not when it is constructed. A later showing passes here
// again, and ensurePlayer() then keeps the player it has.
void VideoCropEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    session_->prepare();
    ensurePlayer();
}

// Hiding pauses but keeps the player, since the dialog may be shown again.
void VideoCropEditor::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (player_) player_->pause();
}

// Escape and closing the window come here too, through QDialog, so the refusal below holds for
// them as well as for the close button.
void VideoCropEditor::reject() {
    // No way out while the copy is written: the export is stopped with its
    // own cancel button.
    if (session_->exporting()) return;
    closeSession();
    QDialog::reject();
}

// Ends the session and the player; later calls do nothing.
void VideoCropEditor::closeSession() {
    if (closed_) return;
    // Set before anything is shut down: if closing the session sends a signal that leads to
    // renderState(), ensurePlayer() sees the flag and does not make a new player.
    closed_ = true;
    if (compare_) compare_->close();
    session_->close();
    // The preview and the controls hold plain pointers to the player, so both are cleared before
    // it is destroyed below.
    if (preview_ != nullptr) preview_->setPlayer(nullptr);
    if (controls_ != nullptr) controls_->setPlayer(nullptr);
    if (player_) player_->pause();
    player_.reset();
}

// Makes the player once, when the session is prepared and not yet closed. It is called from both
// showEvent() and renderState() because preparation may be finished before the dialog is shown or
// some time after.
void VideoCropEditor::ensurePlayer() {
    if (player_ || closed_ || !session_->prepared() || !makePlayer_) return;
    player_ = makePlayer_(session_->url());
    // Reaches a preview that was built before the player existed. One built later gets the player
    // in adjusting(), so either order works.
    if (preview_ != nullptr) preview_->setPlayer(player_.get());
    if (controls_ != nullptr) controls_->setPlayer(player_.get());
}

// Brings the dialog in step with the session. The middle is rebuilt only when its kind changes: on
// the first call, when an analysis appears or goes, or when preparing starts or ends without one.
// An export therefore leaves the preview and sliders standing.
void VideoCropEditor::renderState() {
    const bool hasAnalysis = session_->analysis().has_value();
    if (middleContent_ == nullptr || hasAnalysis != middleHasAnalysis_ ||
        (!hasAnalysis && middleContent_->property("preparing").toBool() != session_->preparing()))
        buildMiddle();
    ensurePlayer();
    const bool exporting = session_->exporting();
    close_->setEnabled(!exporting);
    // The region must not change while it is being written, so the sliders and their buttons are
    // locked for the export.
    if (rightColumn_ != nullptr) rightColumn_->setEnabled(!exporting);
    if (previewSwitch_ != nullptr) previewSwitch_->setEnabled(!exporting);
    // The footer is made anew each time. renderInsets() comes last because it fills in the sliders
    // and labels buildMiddle() leaves blank and sets the main button's state.
    buildFooter();
    renderInsets();
}

void VideoCropEditor::buildMiddle() {
    if (middleContent_ != nullptr) {
        middle_->removeWidget(middleContent_);
        Paint::discard(middleContent_);
    }
    // These pointed into the content just discarded. They are cleared before the new content is
    // chosen, since two of the three kinds do not set them again and other methods test them for
    // null.
    preview_ = nullptr;
    controls_ = nullptr;
    rightColumn_ = nullptr;
    previewSwitch_ = nullptr;
    reset_ = auto_ = nullptr;
    sliders_.fill(nullptr);
    values_.fill(nullptr);
    size_ = nullptr;
    const auto& analysis = session_->analysis();
    middleHasAnalysis_ = analysis.has_value();
    if (session_->preparing() && !analysis) {
        auto* box = new QWidget;
        // Marks the waiting page for the comparison in renderState(). The page with the
        // crossed-out film symbol carries no such property, which reads as false.
        box->setProperty("preparing", true);
        auto* column = new QVBoxLayout(box);
        column->setSpacing(14);
        column->addStretch(1);
        column->addWidget(new Spinner(Theme::muted(), 24), 0, Qt::AlignHCenter);
        auto* label = Paint::label(text(L("video.crop.detecting")), Type::secondary(), Theme::muted());
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        column->addStretch(1);
        middleContent_ = box;
    } else if (analysis) {
        middleContent_ = adjusting(*analysis);
    } else {
        // Neither preparing nor analysed: there is nothing to adjust, and an error, if the session
        // has one, is written in the footer.
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->addWidget(new SymbolView("video.slash", 36, Theme::muted()), 0, Qt::AlignCenter);
        middleContent_ = box;
    }
    middle_->addWidget(middleContent_);
    middle_->setCurrentWidget(middleContent_);
}

// Builds the page for an analysed video, with the picture on the left and the edges on the right.
// The size line, the slider positions and the percentages stay blank here until renderInsets()
// runs.
QWidget* VideoCropEditor::adjusting(const VideoCropAnalysis& analysis) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);

    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    auto* choices = new QHBoxLayout;
    choices->setSpacing(0);
    previewSwitch_ = new SegmentedControl({text(L("video.crop.original")), text(L("video.crop.preview"))});
    previewSwitch_->setCurrent(session_->showsCrop() ? 1 : 0);
    connect(previewSwitch_, &SegmentedControl::chosen, this, [this](int index) { session_->setShowsCrop(index == 1); });
    choices->addWidget(previewSwitch_);
    choices->addStretch(1);
    left->addLayout(choices);

    preview_ = new VideoCropPreview(analysis.displaySize);
    preview_->setFixedHeight(310);
    // The still frame from the analysis gives the preview a picture even while there is no player;
    // the pointer passed next may be null.
    preview_->setStill(VideoCropFrame::image(analysis));
    preview_->setPlayer(player_.get());
    left->addWidget(preview_);
    controls_ = new VideoPlaybackControls(player_.get(), analysis.duration);
    left->addWidget(controls_);
    size_ = Paint::label({}, Type::monospacedDigits(Type::system(12)), Theme::muted());
    left->addWidget(size_);
    left->addStretch(1);
    row->addLayout(left, 1);

    auto* right = new QWidget;
    right->setFixedWidth(250);
    auto* controls = new QVBoxLayout(right);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(16);
    auto* status = new QVBoxLayout;
    status->setSpacing(6);
    const bool found = analysis.suggestion.has_value();
    status->addWidget(VideoToolParts::notice(found ? "checkmark.circle" : "info.circle",
                                             text(L(found ? "video.crop.detected" : "video.crop.noBars")),
                                             Type::system(13, QFont::DemiBold), Theme::ink()));
    // Without detected bars the crop starts empty and no outline is drawn:
    // the hint then tells how to set one instead of pointing at the outline.
    const char* hint = analysis.hasBorderOverlays ? "video.crop.borderOverlaysHint"
                       : found                    ? "video.crop.reviewHint"
                                                  : "video.crop.noBarsHint";
    status->addWidget(Paint::label(text(L(hint)), Type::system(12),
                                   analysis.hasBorderOverlays ? Theme::amberDark() : Theme::muted(), true));
    controls->addLayout(status);
    for (const Edge edge : kEdges) controls->addWidget(edgeSlider(edge));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* reset = bordered(text(L("video.crop.reset")), 28);
    connect(reset, &QAbstractButton::clicked, this, [this] { session_->setInsets({}); });
    reset_ = reset;
    buttons->addWidget(reset);
    buttons->addStretch(1);
    // Without a suggestion there is nothing to return to, so the button is left out.
    if (found) {
        auto* suggested = bordered(text(L("video.crop.auto")), 28);
        connect(suggested, &QAbstractButton::clicked, this, [this] {
            // Reads the analysis again at the click instead of capturing the reference this method
            // was given, which might not last as long as the button.
            if (const auto& a = session_->analysis(); a && a->suggestion) session_->setInsets(*a->suggestion);
        });
        auto_ = suggested;
        buttons->addWidget(suggested);
    }
    controls->addLayout(buttons);
    controls->addStretch(1);
    rightColumn_ = right;
    row->addWidget(right);
    return box;
}

// Builds the title, percentage and slider of one edge. Positions count thousandths of the picture:
// 125 means 0.125 and reads 12.5%. An arrow key thus moves 0.1% and a page step 1%.
QWidget* VideoCropEditor::edgeSlider(Edge edge) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->addWidget(Paint::label(text(L(titleKey(edge))), Type::system(12), Theme::ink()));
    head->addStretch(1);
    auto* value = Paint::label({}, Type::monospacedDigits(Type::system(12)), Theme::muted());
    head->addWidget(value);
    column->addLayout(head);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setAccessibleName(text(L(titleKey(edge))));
    connect(slider, &QSlider::valueChanged, this, [this, edge](int position) {
        // Ignores changes that renderInsets() itself makes. Without this, showing a value would
        // write the slider's rounded or limited position back into the session.
        if (rendering_) return;
        // Takes the whole set, changes one edge and hands it back. The session's signal then leads
        // to renderInsets(), which updates this percentage and the range of the facing slider.
        VideoCropInsets insets = session_->insets();
        field(insets, edge) = position / 1000.0;
        session_->setInsets(insets);
    });
    column->addWidget(slider);
    sliders_[static_cast<std::size_t>(edge)] = slider;
    values_[static_cast<std::size_t>(edge)] = value;
    return box;
}

// Shows the session's insets in the sliders, labels, preview and size line, and enables the main
// button if an export is possible. It works with whichever of these exist at the moment.
void VideoCropEditor::renderInsets() {
    const VideoCropInsets insets = session_->insets();
    // Both setRange() and setValue() can send valueChanged, so the flag has to cover the whole
    // loop.
    rendering_ = true;
    for (const Edge edge : kEdges) {
        QSlider* slider = this->slider(edge);
        if (slider == nullptr) continue;
        // The range follows the opposite edge; a value already beyond it
        // stays in the session until this slider is moved.
        slider->setRange(0, static_cast<int>(std::lround(sliderMaximum(opposite(insets, edge)) * 1000)));
        // Comes after the range, because a slider limits a value to the range it has: a new one
        // ends at 99 and would turn 125 into 99.
        slider->setValue(static_cast<int>(std::lround(valueOf(insets, edge) * 1000)));
        // The label tells the session's value, not the slider's. With 0.2 on the facing edge and
        // 0.7 here, the slider stops at 650 while the label reads 70.0%.
        valueLabel(edge)->setText(percentText(valueOf(insets, edge)));
    }
    rendering_ = false;
    const auto keep = session_->outputRect();
    if (preview_ != nullptr) {
        preview_->setCrop(keep, insets.hasCrop());
        preview_->setShowsCrop(session_->showsCrop());
    }
    if (size_ != nullptr && session_->analysis()) {
        const VideoCropSize shown = session_->analysis()->displaySize;
        // When the session gives no output region the full size appears on both sides, as in the
        // batch list.
        size_->setText(text(L("video.crop.dimensions", dimensionsText(shown).toStdString(),
                              dimensionsText(keep ? keep->size() : shown).toStdString())));
    }
    if (main_ != nullptr) main_->setEnabled(session_->canExport());
}

// Builds one of three footers: progress with a cancel button, the note with the main button before
// an export, or the note with the follow-up actions after it. An error line may stand above each
// of them.
void VideoCropEditor::buildFooter() {
    if (footerContent_ != nullptr) {
        footer_->removeWidget(footerContent_);
        Paint::discard(footerContent_);
    }
    // Cleared first because each form creates just some of these, and the progress handler and
    // renderInsets() go by null.
    main_ = compareButton_ = delete_ = nullptr;
    note_ = nullptr;
    progress_ = nullptr;
    progressText_ = nullptr;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (const auto& error = session_->error())
        column->addWidget(Paint::label(text(*error), Type::system(12), QColor(Qt::red), true));
    if (session_->exporting()) {
        progress_ = new ThinBar(session_->progress(), Theme::purple());
        column->addWidget(progress_);
        auto* row = new QHBoxLayout;
        progressText_ =
            Paint::label(text(L(session_->progress() >= 0.9 ? "video.crop.validating" : "video.crop.exporting")),
                         Type::system(12), Theme::muted());
        row->addWidget(progressText_);
        row->addStretch(1);
        auto* cancel = bordered(text(L("common.cancel")), 28);
        connect(cancel, &QAbstractButton::clicked, this, [this] { session_->cancelExport(); });
        row->addWidget(cancel);
        column->addLayout(row);
    } else {
        const auto& exported = session_->exportedURL();
        // This has three states: empty while the original's fate is open, true once it went to the
        // trash, false if it stayed.
        const auto& trashed = session_->originalTrashed();
        std::string noteKey = "video.crop.replaceOriginal";
        if (exported)
            noteKey = !trashed   ? "video.crop.saved"
                      : *trashed ? "video.crop.originalTrashed"
                                 : "video.original.notDeleted";
        auto* row = new QHBoxLayout;
        row->setSpacing(20);
        // An empty optional does not equal false, so an undecided original keeps the muted colour
        // and amber is left for one that stayed.
        const QColor noteColor = trashed == false ? Theme::amberDark() : Theme::muted();
        QString note = text(L(noteKey));
        // An original that stays says why, under the line that says it stayed.
        if (const auto why = session_->replacementError(); why && trashed == false)
            note += QLatin1Char('\n') + text(*why);
        const char* noteSymbol = !exported          ? "checkmark.shield"
                                 : trashed == false ? "exclamationmark.triangle"
                                                    : "checkmark.circle.fill";
        auto* noteBox = VideoToolParts::notice(noteSymbol, note, Type::system(12), noteColor);
        note_ = noteBox->findChild<QLabel*>();
        row->addWidget(noteBox, 1, Qt::AlignVCenter);
        if (exported) {
            // Comparing needs the original file, so the button is offered while the question is
            // open and also after a failed removal, but not once the original is in the trash.
            if (trashed != true) {
                auto* play = bordered(text(L("video.compare.play")), 36);
                connect(play, &QAbstractButton::clicked, this, [this] {
                    if (!session_->exportedURL()) return;
                    // Pauses the editor's own player so that it does not run on behind the sheet.
                    // The sheet is remembered because closeSession() has to close it.
                    if (player_) player_->pause();
                    compare_ = VideoToolParts::openCompare(this, session_->url(), *session_->exportedURL(),
                                                           text(L("video.crop.after")));
                });
                compareButton_ = play;
                row->addWidget(play);
            }
            auto* reveal = bordered(text(L("video.crop.reveal")), 36);
            connect(reveal, &QAbstractButton::clicked, this, [this] {
                if (reveal_ && session_->exportedURL()) reveal_(*session_->exportedURL());
            });
            row->addWidget(reveal);
            // Offered while undecided; after either outcome the button does not come back.
            if (!trashed) {
                auto* remove = prominent(text(L("video.original.delete")));
                connect(remove, &QAbstractButton::clicked, this, [this] {
                    if (player_) player_->pause();
                    session_->removeOriginal();
                });
                delete_ = remove;
                row->addWidget(remove);
            }
        } else {
            auto* main = prominent(text(L(onConfirm_ ? "video.crop.confirmRegion" : "video.crop.export")));
            main->setEnabled(session_->canExport());
            connect(main, &QAbstractButton::clicked, this, [this] {
                // Asked again at the click, whatever state the button was last drawn in.
                if (!session_->canExport()) return;
                if (onConfirm_) {
                    // The handler and the insets are copied before the session is closed. The
                    // player is thus released before the handler runs, and accept() comes last
                    // because it may lead to the dialog's deletion. accept() does not pass through
                    // reject(), so closeSession() has to be called here.
                    const ConfirmHandler handler = onConfirm_;
                    const VideoCropInsets insets = session_->insets();
                    closeSession();
                    handler(insets);
                    accept();
                    return;
                }
                if (player_) player_->pause();
                // From here the session leads: its signals bring in the progress footer and later
                // the one for the finished copy.
                session_->chooseDestination();
            });
            main_ = main;
            row->addWidget(main);
        }
        column->addLayout(row);
    }
    footerContent_ = box;
    footer_->addWidget(box);
}

}  // namespace tessary

#include "moc_VideoCropEditor.cpp"
