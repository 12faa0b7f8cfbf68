/*
 * Builds the screen of a long video operation from one `VideoOperationProgress` value: a row of
 * numbered steps, a card with the bar and the current file, and a footer with the stop button. The
 * constructor makes the lasting parts, a scroll area and the Escape shortcut, and then calls
 * `rebuild()`. `setProgress()` replaces the stored value and calls it again, so everything inside
 * the scroll area is made anew on each update. The button and the shortcut read `progress_` at the
 * moment they fire, which makes both follow the latest value.
 */
#include "ui/video/VideoOperationProgressView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/i18n/FormatPercent.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolView.h"
#include "ui/components/ThinBar.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Caps the column in `rebuild()` and also bounds the footer note, whose minimum width may reach
// 620 - 80 = 540.
constexpr int kColumnWidth = 620;
// Shared by the circles and the connectors: both are aligned to the top of the row, so the equal
// height is what puts the line at the circles' middle.
constexpr int kCircle = 28;

// A step's numbered circle, or its check mark once done.
class StepCircle final : public QWidget {
public:
    StepCircle(int index, VideoOperationProgressView::StepState state) : index_(index), state_(state) {
        setFixedSize(kCircle, kCircle);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        using State = VideoOperationProgressView::StepState;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Three looks: solid accent for the active step, its pale background for a done one, the
        // plain surface for a pending one.
        const QColor fill = state_ == State::active ? Theme::purple()
                            : state_ == State::done ? Theme::purpleBg()
                                                    : Theme::surface();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        if (state_ == State::done) {
            Paint::symbol(p, QRectF(rect()), "checkmark", 11, Theme::purple());
            // A done step shows the check mark instead of its number, so the text drawing below is
            // for active and pending steps only.
            return;
        }
        p.setPen(state_ == State::active ? Theme::white() : Theme::muted());
        p.setFont(Theme::Typography::captionStrong());
        // Indexes start at 0 and the shown numbers at 1: index 0 is drawn as 1, in the form
        // `LNumber` gives it.
        p.drawText(rect(), Qt::AlignCenter, Paint::qs(LNumber(index_ + 1)));
    }

private:
    int index_;
    VideoOperationProgressView::StepState state_;
};

// The line between two steps, level with the middle of their circles.
class Connector final : public QWidget {
public:
    explicit Connector(bool reached) : reached_(reached) {
        setFixedHeight(kCircle);
        setMinimumWidth(12);
        setMaximumWidth(44);
        // The connector grows with the row between its limits of 12 and 44 pixels; beyond that the
        // remaining width goes to the steps.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool reached() const { return reached_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor& purple = Theme::purple();
        // A line one pixel high at y = 14 of 28. When reached it takes the accent colour at alpha
        // 77 of 255, about 30 percent, so it stays fainter than the circles it joins.
        p.fillRect(QRect(0, kCircle / 2, width(), 1),
                   reached_ ? QColor(purple.red(), purple.green(), purple.blue(), 77) : Theme::border());
    }

private:
    bool reached_;
};

// Returns the localized text for the state, not the key; it serves as the step's accessible
// description.
QString stateKey(VideoOperationProgressView::StepState s) {
    using State = VideoOperationProgressView::StepState;
    return Paint::qs(L(s == State::done     ? "photo.scan.state.done"
                       : s == State::active ? "photo.scan.state.active"
                                            : "photo.scan.state.pending"));
}

}  // namespace

// With three steps and `activeStep` 1, step 0 is done, 1 active and 2 pending. With `activeStep` 3
// no index equals it and all three are done; a negative value leaves all of them pending.
VideoOperationProgressView::StepState VideoOperationProgressView::stepState(int index, int activeStep) {
    if (index < activeStep) return StepState::done;
    return index == activeStep ? StepState::active : StepState::pending;
}

// `index` is the step to the right of the connector. The line leading into the active step already
// counts as reached: with `activeStep` 1, connector 1 is coloured and connector 2 is not.
bool VideoOperationProgressView::connectorReached(int index, int activeStep) { return index <= activeStep; }

double VideoOperationProgressView::barValue(double fraction) {
    // Must come before the clamp: comparisons with NaN are false, so `std::clamp` would hand the
    // NaN on to the bar. Infinities need no such case, as they clamp to 0 or 1.
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

VideoOperationProgressView::VideoOperationProgressView(VideoOperationProgress progress, QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    // The content is stretched to at least the viewport's size, which gives the stretches in
    // `rebuild()` room to centre the column; taller content scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll_);
    // Made once and owned by the view rather than by the content, so it outlives the rebuilds and
    // there is never a second shortcut for the same key.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The tools show the view as their whole screen: Escape stops from anywhere in the window.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // Escape does not pass through the button, so it has to check `stopDisabled` itself. The
        // test of `onStop` matters too, since calling an empty `std::function` throws.
        if (!progress_.stopDisabled && progress_.onStop) progress_.onStop();
    });
    rebuild();
}

void VideoOperationProgressView::setProgress(VideoOperationProgress progress) {
    progress_ = std::move(progress);
    rebuild();
}

// Assembles a complete new content widget and swaps it in at the end. The scroll area deletes the
// previous one, so pointers to inner widgets, including the one from `stopButton()`, hold only
// until the next `setProgress()`.
void VideoOperationProgressView::rebuild() {
    // Read before the swap and put back after it, so that an update does not throw a scrolled
    // reader back to the top.
    const int scrolled = scroll_->verticalScrollBar() != nullptr ? scroll_->verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("progressContent"));
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(36, 36, 36, 36);
    rows->addStretch(1);
    auto* column = new QWidget;
    column->setMaximumWidth(kColumnWidth);
    auto* parts = new QVBoxLayout(column);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(24);
    parts->addWidget(stepRow());
    parts->addWidget(card());
    parts->addWidget(footer());
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // The large stretch factor gives the column nearly all the width until it meets its maximum;
    // the side stretches then share the rest. With 928 pixels available, the column takes 620 and
    // about 154 remain on each side.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);
    // The scroll area takes ownership of `content` here. `footer()` has already pointed `stop_` at
    // the new button, so it does not refer to the one deleted with the old content.
    scroll_->setWidget(content);
    scroll_->verticalScrollBar()->setValue(scrolled);
}

// Lays out steps and connectors alternately: three steps give two connectors, and an empty list
// gives an empty row.
QWidget* VideoOperationProgressView::stepRow() {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const int count = static_cast<int>(progress_.steps.size());
    for (int i = 0; i < count; ++i) {
        // Connectors stand before each step except the first, and therefore carry the index of the
        // step they lead to.
        if (i > 0) {
            auto* connector = new Connector(connectorReached(i, progress_.activeStep));
            connector->setObjectName(QStringLiteral("stepConnector"));
            // `Connector` is private to this file; the dynamic property lets code that holds only
            // a `QWidget` pointer read the flag.
            connector->setProperty("reached", connector->reached());
            line->addWidget(connector, 1, Qt::AlignTop);
        }
        const StepState state = stepState(i, progress_.activeStep);
        auto* step = new QWidget;
        step->setObjectName(QStringLiteral("step"));
        step->setProperty("state", static_cast<int>(state));
        step->setAccessibleName(progress_.steps[static_cast<std::size_t>(i)]);
        // The state is otherwise told only by colour and painted marks, which assistive technology
        // cannot read.
        step->setAccessibleDescription(stateKey(state));
        auto* col = new QVBoxLayout(step);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        col->addWidget(new StepCircle(i, state), 0, Qt::AlignHCenter);
        auto* label = Paint::label(
            progress_.steps[static_cast<std::size_t>(i)],
            state == StepState::active ? Theme::Typography::secondaryStrong() : Theme::Typography::secondary(),
            state == StepState::active ? Theme::purple() : Theme::muted(), true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        col->addWidget(label);
        // Keeps the circle and the label at the top of the step's cell if the cell is taller than
        // they are.
        col->addStretch(1);
        line->addWidget(step, 1, Qt::AlignTop);
    }
    return row;
}

// The presence of `fraction` selects three things together: the percentage, the kind of bar and
// the symbol beside the current name. Without a value the card shows no percentage and a bar that
// only signals activity.
QWidget* VideoOperationProgressView::card() {
    auto* card = new Card(16, Theme::white(), Theme::cardBorder());
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(28, 28, 28, 28);
    rows->setSpacing(24);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new IconBox(progress_.symbol, Theme::purple(), Theme::purpleBg(), 56, 24, 14);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(Paint::label(progress_.title, Theme::Typography::pageTitle(), Theme::ink(), true));
    titles->addWidget(Paint::label(progress_.subtitle, Theme::Typography::body(), Theme::muted(), true));
    header->addLayout(titles, 1);
    rows->addLayout(header);

    auto* progress = new QVBoxLayout;
    progress->setSpacing(12);
    auto* metricRow = new QHBoxLayout;
    metricRow->setSpacing(12);
    // Digits of equal width keep the numbers from shifting sideways as they count up; the
    // percentage and the detail line use them for the same reason.
    auto* metric = Paint::label(progress_.metric, Theme::Typography::monospacedDigits(Theme::Typography::bodyStrong()),
                                Theme::ink());
    metric->setObjectName(QStringLiteral("metric"));
    metricRow->addWidget(metric);
    metricRow->addStretch(1);
    if (progress_.fraction) {
        auto* percent =
            Paint::label(Paint::qs(formatPercent(*progress_.fraction)),
                         Theme::Typography::monospacedDigits(Theme::Typography::secondaryStrong()), Theme::purple());
        percent->setObjectName(QStringLiteral("percent"));
        metricRow->addWidget(percent, 0, Qt::AlignBaseline);
    }
    progress->addLayout(metricRow);
    if (progress_.fraction) {
        // `barValue()` bounds the number before it reaches the bar: 1.2 fills it completely and
        // -0.1 leaves it empty.
        progress->addWidget(new ThinBar(barValue(*progress_.fraction), Theme::purple()));
    } else {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("indeterminateBar"));
        // Equal minimum and maximum put a `QProgressBar` in its busy state, which shows movement
        // instead of a share.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Highlight, Theme::purple());
        bar->setPalette(pal);
        progress->addWidget(bar);
    }
    progress->addWidget(Paint::label(
        progress_.detail, Theme::Typography::monospacedDigits(Theme::Typography::secondary()), Theme::muted(), true));
    rows->addLayout(progress);

    auto* current = new Card(10, Theme::surface(), Theme::surface());
    auto* currentRow = new QHBoxLayout(current);
    currentRow->setContentsMargins(14, 14, 14, 14);
    currentRow->setSpacing(12);
    currentRow->addWidget(new SymbolView(progress_.fraction ? "film" : "doc.text.magnifyingglass", 19, Theme::muted()),
                          0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    names->addWidget(Paint::label(progress_.currentLabel, Theme::Typography::caption(), Theme::muted()));
    // A long name is shortened to fit the row instead of widening the card; the tooltip carries
    // the caller's separate help text.
    auto* name = new ElidedLabel(progress_.currentName, Theme::Typography::secondaryStrong(), Theme::ink());
    name->setObjectName(QStringLiteral("currentName"));
    name->setToolTip(progress_.currentHelp);
    names->addWidget(name);
    currentRow->addLayout(names, 1);
    currentRow->addWidget(new Spinner(Theme::muted(), 16), 0, Qt::AlignVCenter);
    rows->addWidget(current);
    return card;
}

QWidget* VideoOperationProgressView::footer() {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    note->addStretch(1);
    note->addWidget(new SymbolView(progress_.footerSymbol, 14, Theme::muted()), 0, Qt::AlignTop);
    auto* text = Paint::label(progress_.footer, Theme::Typography::secondary(), Theme::muted(), true);
    text->setAlignment(Qt::AlignHCenter);
    // A wrapping label would take a narrow width between the stretches: it
    // gets its one-line width, up to most of the column.
    text->setMinimumWidth(std::min(text->fontMetrics().horizontalAdvance(progress_.footer) + 4, kColumnWidth - 80));
    note->addWidget(text, 0);
    note->addStretch(1);
    col->addLayout(note);
    auto* stop = new SecondaryButton(std::nullopt, progress_.stopTitle, 36);
    stop->setObjectName(QStringLiteral("stopButton"));
    // The enabled state is fixed when the button is made; a changed `stopDisabled` shows because
    // `setProgress()` makes a new button.
    stop->setEnabled(!progress_.stopDisabled);
    connect(stop, &QAbstractButton::clicked, this, [this] {
        if (!progress_.stopDisabled && progress_.onStop) progress_.onStop();
    });
    // Refreshed on each rebuild, so that `stopButton()` returns the button now on screen.
    stop_ = stop;
    col->addWidget(stop, 0, Qt::AlignHCenter);
    return box;
}

}  // namespace tessary

#include "moc_VideoOperationProgressView.cpp"
