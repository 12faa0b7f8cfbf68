/*
 * Assembles the bars as widget trees without a parent, which the calling screen has to place in
 * its own layout; nothing is remembered between calls. header() and footer() also hand back the
 * inner widgets whose texts change, so a screen updates those in place instead of building the bar
 * again. These pointers are children of the returned widget and are valid only as long as it
 * lives. What a button does comes in as a callback.
 */
#include "ui/photos/PhotoReviewBars.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SymbolView.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary::PhotoReviewBars {
namespace {

// The back control of a review header: a chevron on a rounded grey square,
// the whole square clickable.
class BackSquare final : public QAbstractButton {
public:
    // The square shows no text, so its name goes to screen readers and the tooltip. The name is
    // set first because the tooltip is read back from it.
    BackSquare() {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(Paint::qs(L("photo.nav.back")));
        setToolTip(accessibleName());
    }

protected:
    // QAbstractButton draws nothing itself and leaves painting to its subclass, so the pressed
    // look has to be chosen here as well.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Paint::roundedRect(p, QRectF(rect()), 10, isDown() ? Theme::border() : Theme::divider());
        Paint::symbol(p, QRectF(rect()), "chevron.left", 15, Theme::muted());
    }
};

// Wraps a filled row in a white strip with a rule on one edge: below for the header, above for the
// footer, so the line faces the content between them. Adding the layout gives its widgets their
// parent, which is why callers can create them without one.
QWidget* bar(QLayout* content, bool lineBelow) {
    auto* widget = new QWidget;
    Paint::background(widget, Qt::white);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!lineBelow) column->addWidget(new RuleLine(Theme::divider()));
    column->addLayout(content);
    if (lineBelow) column->addWidget(new RuleLine(Theme::divider()));
    return widget;
}

}  // namespace

Header header(const QString& title, const QString& subtitle, const QString& detailText, std::function<void()> onBack) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(36, 20, 36, 20);
    row->setSpacing(16);
    auto* back = new BackSquare;
    // The button is both sender and context, so the callback is dropped with it. Whatever the
    // callback captures must live as long as the header.
    QObject::connect(back, &QAbstractButton::clicked, back, std::move(onBack));
    Keyboard::setEscapeAction(back);
    row->addWidget(back, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Paint::label(title, Theme::Typography::system(22, QFont::Bold), Theme::ink(), true));
    texts->addWidget(Paint::label(subtitle, Theme::Typography::system(13), Theme::muted(), true));
    // The texts take all the spare width, which pushes the savings figure to the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(12);
    Header h;
    h.stat = new SavingsStat(QString(), detailText);
    row->addWidget(h.stat, 0, Qt::AlignTop);
    h.widget = bar(row, true);
    return h;
}

// Both labels start empty; the screen writes them through the returned struct whenever its
// selection changes.
Footer footer(std::function<void()> onReview) {
    Footer f;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(36, 16, 36, 16);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    f.count = Paint::label({}, Theme::Typography::system(14, QFont::DemiBold), Theme::ink());
    f.saving = Paint::label({}, Theme::Typography::system(12), Theme::green());
    texts->addWidget(f.count);
    texts->addWidget(f.saving);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    f.review = new PrimaryButton(std::string("checklist"), Paint::qs(L("review.action")), 46, false,
                                 PrimaryButton::Tint::purple);
    QObject::connect(f.review, &QAbstractButton::clicked, f.review, std::move(onReview));
    row->addWidget(f.review);
    f.widget = bar(row, false);
    return f;
}

QWidget* banner(const std::string& icon, const QColor& iconColor, const QString& text, const QColor& textColor,
                const QColor& fill, const QColor& border) {
    // Local to the function because nothing else needs the type. It adds no signals or slots, so
    // it does without Q_OBJECT, which a local class could not carry.
    class Banner final : public QWidget {
    public:
        Banner(QColor fill, QColor border) : fill_(std::move(fill)), border_(std::move(border)) {}

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            Paint::roundedRect(p, QRectF(rect()), 8, fill_, border_);
        }

    private:
        QColor fill_, border_;
    };
    auto* widget = new Banner(fill, border);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto* symbol = new SymbolView(icon, 14, iconColor);
    // Held at the top so the icon stays beside the first line when the text runs over several.
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(Paint::label(text, Theme::Typography::system(13), textColor, true), 1);
    return widget;
}

// The equal stretches above and below centre the text vertically, the label's alignment
// horizontally.
QWidget* missingCategory() {
    auto* widget = new QWidget;
    Paint::background(widget, Qt::white);
    auto* column = new QVBoxLayout(widget);
    column->addStretch();
    auto* text = Paint::label(Paint::qs(L("photo.empty.title")), Theme::Typography::system(14), Theme::muted(), true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch();
    return widget;
}

// The area takes ownership of `content` and deletes it with itself. As there is no horizontal bar,
// the content's minimum width has to fit the viewport.
QScrollArea* scrollArea(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace tessary::PhotoReviewBars
