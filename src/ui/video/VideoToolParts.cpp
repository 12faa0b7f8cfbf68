/*
 * Builds the widgets that the tool screens assemble into pages. The builder functions return
 * widgets without a parent, to be placed in a caller's layout, while openCompare takes the parent
 * for its sheet. Removal circles run through several parts: addResultActions makes one with tick
 * and records it by its original's path, and syncTicks later sets the recorded circles from a set
 * of chosen files. The header and the disclosure are widgets with state of their own, changed
 * through their setters.
 */
#include "ui/video/VideoToolParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "ui/components/BackButton.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoOriginalsReview.h"

namespace tessary {
namespace {

// The dynamic property in which tick keeps a circle's given name, so that nameTick can put it
// back.
const char* const kTickName = "tickName";

// The circle describes itself as "select" or "deselect"; the rows name it
// after their file instead.
void nameTick(SelectCircle* circle) {
    const QVariant name = circle->property(kTickName);
    // A circle that was not made by tick has no such property and keeps its own description.
    if (name.isValid()) circle->setAccessibleName(name.toString());
}

// The title row of a disclosure: the arrow and the label, one button.
class DisclosureRow final : public QAbstractButton {
public:
    DisclosureRow(SymbolView* arrow, QWidget* label) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // A fixed width keeps the title from shifting when the arrow changes between right and
        // down.
        arrow->setFixedWidth(14);
        row->addWidget(arrow, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        // The label's own clicks go to the row.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Only the focus outline is drawn here, since the arrow and the label are child widgets that
    // paint themselves.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::blue(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the one-pixel line on pixel centres and keeps it inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Space is left to the base class; Return and Enter are added here.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

// A circle and the text beside it as one target: a click on the text flips
// the circle as a click on the circle itself does, which keeps the keyboard.
class TickRow final : public QWidget {
public:
    TickRow(SelectCircle* circle, QWidget* label, int spacing) : circle_(circle) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        row->addWidget(circle, 0, Qt::AlignVCenter);
        row->addWidget(label, 0, Qt::AlignVCenter);
        // The circle is not made transparent like the label: it takes its own clicks and focus.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Taken, so that the release comes here too.
        event->setAccepted(event->button() == Qt::LeftButton);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Letting go outside the row flips nothing, so a press can still be called off by dragging
        // away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) circle_->click();
    }

private:
    SelectCircle* circle_;
};

}  // namespace

namespace VideoToolParts {

Revealer defaultRevealer() {
    return [](const std::filesystem::path& file) { NavigationState::revealDetached({file}); };
}

QWidget* divider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    Paint::background(line, Theme::line());
    return line;
}

ElidedLabel* fileName(const std::filesystem::path& file, const QFont& font) {
    auto* name = new ElidedLabel(Paint::qs(file.filename().string()), font, Theme::ink());
    name->setToolTip(name->text());
    return name;
}

ElidedLabel* folderLine(const std::filesystem::path& file) {
    return new ElidedLabel(Paint::qs(tildePath(file.parent_path())), Theme::Typography::path(), Theme::muted());
}

QWidget* notice(const std::string& symbol, const QString& text, const QFont& font, const QColor& color) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The type tokens may be set in pixels, which leave no point size.
    const double size = font.pixelSize() > 0 ? font.pixelSize() : std::max(font.pointSizeF(), 12.0);
    // The symbol stands in a box one text line high, so that it centres on
    // the first line however many the text wraps to and however tall the
    // row the notice is placed in.
    auto* glyph = new SymbolView(symbol, size + 1, color);
    // A symbol taller than the text line keeps its own height, so it is not cut.
    glyph->setFixedHeight(std::max(glyph->height(), QFontMetrics(font).height()));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto* label = Paint::label(text, font, color, true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(label, 1);
    return box;
}

// The caller's pointer is overwritten with the new row, which belongs to the bar. The divider lies
// outside the row's padding and so spans the full width.
QWidget* bottomBar(QBoxLayout*& row) {
    auto* bar = new QWidget;
    Paint::background(bar, Qt::white);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider());
    row = new QHBoxLayout;
    row->setContentsMargins(36, 20, 36, 20);
    row->setSpacing(16);
    column->addLayout(row);
    return bar;
}

SelectCircle* tick(bool on, const QString& accessibleName) {
    auto* circle = new SelectCircle(22);
    circle->setSelected(on);
    circle->setProperty(kTickName, accessibleName);
    nameTick(circle);
    // A click makes the circle describe itself again, so the file's name is put back after each
    // one.
    QObject::connect(circle, &SelectCircle::toggledByUser, circle, [circle] { nameTick(circle); });
    return circle;
}

// A file missing from the set is deselected, so an empty set clears every circle. The list holds
// plain pointers: the circles must still exist, and the list has to be rebuilt along with its
// rows.
void syncTicks(const Ticks& ticks, const std::set<std::filesystem::path>& chosen) {
    for (const auto& [file, circle] : ticks) {
        circle->setSelected(chosen.contains(file));
        nameTick(circle);
    }
}

QWidget* page(QWidget* column, int maxWidth, QBoxLayout** barRow) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the view, so text wraps instead of running off to the side,
    // where no scroll bar would reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget;
    Paint::background(canvas, Theme::canvas());
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    // With a limit of 900 in a view 1200 wide, the column leaves 150 free on each side. A limit of
    // 0 lets it fill the width.
    if (maxWidth > 0) column->setMaximumWidth(maxWidth);
    centre->addWidget(column, 1, Qt::AlignTop);
    scroll->setWidget(canvas);

    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(scroll, 1);
    // The bar is placed outside the scroll area, so it stays put while the column scrolls.
    if (barRow != nullptr) stack->addWidget(bottomBar(*barRow));
    return box;
}

void addResultActions(QBoxLayout* row, const ResultActions& actions, const ResultHandlers& handlers,
                      Ticks& removalTicks) {
    // Copies for the closures below, which outlive the caller's `actions`.
    const std::filesystem::path source = actions.source;
    const std::filesystem::path copy = actions.copy;
    if (actions.compare) {
        auto* play = new SecondaryButton(std::nullopt, Paint::qs(L("video.compare.play")), 32);
        play->setObjectName(QStringLiteral("video.compare.play"));
        // The button is also the connection's context, so the closure goes when the button does.
        // An empty handler makes the click do nothing.
        QObject::connect(play, &QAbstractButton::clicked, play, [run = handlers.compare, source] {
            if (run) run(source);
        });
        row->addWidget(play, 0, Qt::AlignVCenter);
    }
    auto* reveal = new SecondaryButton(std::nullopt, Paint::qs(L("video.crop.reveal")), 32);
    QObject::connect(reveal, &QAbstractButton::clicked, reveal, [run = handlers.reveal, copy] {
        if (run) run(copy);
    });
    row->addWidget(reveal, 0, Qt::AlignVCenter);
    // Without a removal choice the row ends here and `removalTicks` is left untouched.
    if (!actions.removal) return;
    const QString title = Paint::qs(L("video.original.delete"));
    auto* circle = tick(actions.removalOn, title);
    circle->setObjectName(QStringLiteral("video.original.delete"));
    // Removal is reported by the original's path, whereas reveal above gets the copy's.
    QObject::connect(circle, &SelectCircle::toggledByUser, circle, [run = handlers.setRemoval, source](bool on) {
        if (run) run(source, on);
    });
    row->addSpacing(4);
    auto* label = Paint::label(title, Theme::Typography::secondary(), Theme::ink());
    label->setObjectName(QStringLiteral("video.original.delete.text"));
    // Using the row's own spacing sets the text as far from the circle as the other items are from
    // each other.
    row->addWidget(new TickRow(circle, label, row->spacing()), 0, Qt::AlignVCenter);
    // The key has to be the original's path, because syncTicks looks it up in the chosen set.
    removalTicks.emplace_back(source, circle);
}

CompletionPage completionPage(QWidget* column, bool deciding, std::function<void()> back, std::function<void()> done) {
    CompletionPage result;
    QBoxLayout* row = nullptr;
    result.page = page(column, 0, &row);
    if (deciding) {
        // The row stays empty for replaceDecisionBar to fill. Both callbacks are dropped, and the
        // two button pointers in the result stay null.
        result.decisionRow = row;
        return result;
    }
    auto* backButton = new SecondaryButton(std::nullopt, Paint::qs(L("photo.nav.back")), 40);
    QObject::connect(backButton, &QAbstractButton::clicked, backButton, [run = std::move(back)] {
        if (run) run();
    });
    row->addWidget(backButton);
    // The stretch pushes the two buttons to opposite ends of the bar.
    row->addStretch(1);
    auto* doneButton = new PrimaryButton("checkmark", Paint::qs(L("common.done")));
    QObject::connect(doneButton, &QAbstractButton::clicked, doneButton, [run = std::move(done)] {
        if (run) run();
    });
    row->addWidget(doneButton);
    result.backToReview = backButton;
    result.done = doneButton;
    return result;
}

VideoOriginalsDecisionBar* replaceDecisionBar(QBoxLayout* row, VideoOriginalsDecisionBar* old, int count,
                                              std::function<void()> keepAll, std::function<void()> remove) {
    // The count is given at construction, so a new count means a new bar. The old one is discarded
    // here; the caller must keep the returned pointer and pass it as `old` next time.
    if (old != nullptr) Paint::discard(old);
    auto* bar = new VideoOriginalsDecisionBar(count);
    // Both callbacks must be callable: they are connected as they stand, without the empty check
    // that the result actions make.
    QObject::connect(bar, &VideoOriginalsDecisionBar::keepAllRequested, bar, std::move(keepAll));
    QObject::connect(bar, &VideoOriginalsDecisionBar::deleteRequested, bar, std::move(remove));
    row->addWidget(bar, 1);
    return bar;
}

VideoCompareSheet* openCompare(QWidget* parent, const std::filesystem::path& original,
                               const std::filesystem::path& copy, const QString& copyTitle) {
    auto* sheet = new VideoCompareSheet({original, copy}, copyTitle, parent);
    // The sheet deletes itself on closing, so the returned pointer is good only until then. open()
    // returns at once and does not wait for the user.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

}  // namespace VideoToolParts

VideoToolHeader::VideoToolHeader(const QString& title, const QString& intro, const QString& chooseTitle,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(36, 22, 36, 22);
    row->setSpacing(14);

    auto* back = new BackButton;
    connect(back, &QAbstractButton::clicked, this, &VideoToolHeader::backRequested);
    back_ = back;
    row->addWidget(back, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(Paint::label(title, Theme::Typography::pageTitle(), Theme::ink()));
    intro_ = Paint::label(intro, Theme::Typography::secondary(), Theme::muted(), true);
    // An empty intro is hidden so that it takes no space under the title.
    intro_->setVisible(!intro.isEmpty());
    titles->addWidget(intro_);
    path_ = new ElidedLabel({}, Theme::Typography::path(), Theme::muted());
    // The path shares its place with the intro and stays hidden until setFolder is given a folder.
    path_->hide();
    titles->addWidget(path_);
    row->addLayout(titles, 1);
    row->addSpacing(12);

    auto* choose = new SecondaryButton(std::nullopt, chooseTitle, 34);
    connect(choose, &QAbstractButton::clicked, this, &VideoToolHeader::chooseRequested);
    choose_ = choose;
    row->addWidget(choose, 0, Qt::AlignVCenter);
}

// Shows either the path or the intro, not both. With no folder the intro returns, unless it was
// empty from the start; its text is kept in the label all along.
void VideoToolHeader::setFolder(const std::optional<std::filesystem::path>& folder) {
    if (!folder) {
        path_->hide();
        intro_->setVisible(!intro_->text().isEmpty());
        return;
    }
    const QString path = Paint::qs(tildePath(*folder));
    path_->setText(path);
    path_->setToolTip(path);
    path_->show();
    intro_->hide();
}

void VideoToolHeader::setBusy(bool busy) {
    // The disabled back button keeps its place, so the title does not move; the hidden choose
    // button gives its width to the titles.
    back_->setEnabled(!busy);
    choose_->setVisible(!busy);
}

VideoDisclosure::VideoDisclosure(QWidget* label, ContentFactory content, bool expanded, QWidget* parent)
    : QWidget(parent), factory_(std::move(content)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    arrow_ = new SymbolView("chevron.right", 13, Theme::muted());
    toggle_ = new DisclosureRow(arrow_, label);
    column_->addWidget(toggle_);
    connect(toggle_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    // expanded_ is still false here, so starting open makes the content at once and emits
    // expandedChanged before a caller can connect. Callers that need the starting state read
    // expanded().
    setExpanded(expanded);
}

// Brings the arrow and the content into line first and compares with the old state last. That
// order lets the constructor use it for the starting state, while a repeated call with the same
// value emits nothing.
void VideoDisclosure::setExpanded(bool expanded) {
    arrow_->setName(expanded ? "chevron.down" : "chevron.right");
    // The factory runs at the first opening only. Closing hides the content and keeps it, so
    // whatever state its widgets hold is there when it opens again. Without a factory just the
    // arrow turns.
    if (expanded && content_ == nullptr && factory_) {
        content_ = factory_();
        column_->addWidget(content_);
    }
    if (content_ != nullptr) content_->setVisible(expanded);
    if (expanded_ == expanded) return;
    // Stored before the signal, so a receiver that calls expanded() reads the new state.
    expanded_ = expanded;
    emit expandedChanged(expanded);
}

}  // namespace tessary

#include "moc_VideoToolParts.cpp"
