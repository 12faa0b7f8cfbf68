/*
 * Makes the widgets and layouts that the report screens are put together from. Most functions
 * return a new object without a parent, which the caller must place in a layout or give an owner.
 * The shortened label is the one with behaviour: its whole text lives in a property, and each
 * change of size, font or text cuts the shown text from it again.
 */
#include "ui/insights/InsightsUi.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"

namespace tessary::InsightsUi {
namespace {

class Swatch final : public QWidget {
public:
    Swatch(QColor color, double radius) : color_(std::move(color)), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Paint::roundedRect(p, QRectF(rect()), radius_, color_);
    }

private:
    QColor color_;
    double radius_;
};

// Shows as much of its whole text (kept in the "fullText" property) as
// fits, shortened in the middle.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(const QString& full) {
        // Lets a layout squeeze the label well below the width of its text; the cutting uses the
        // same floor of 40.
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The cast inside setElidedText already succeeds here, since the object counts as an
        // ElidedLabel once its own constructor body runs.
        setElidedText(this, full);
    }

    // Cuts from the property and not from the shown text, so letters lost when the label narrows
    // come back when it widens.
    void refit() {
        const QString full = property("fullText").toString();
        setText(QFontMetrics(font()).elidedText(full, Qt::ElideMiddle, std::max(40, width())));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refit();
    }
    // The font arrives after the text: cut again with the one in force.
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) refit();
    }
    // Asks for the width of the whole text: a hint taken from the cut text would shrink with each
    // cut and keep the label from growing back. A text 200 wide asks for 202.
    QSize sizeHint() const override {
        return {QFontMetrics(font()).horizontalAdvance(property("fullText").toString()) + 2,
                QLabel::sizeHint().height()};
    }
};

class ClickArea final : public QAbstractButton {
public:
    ClickArea() { setCursor(Qt::PointingHandCursor); }

protected:
    // QAbstractButton leaves painting pure virtual; the empty body lets the content laid inside be
    // all that shows.
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

QAbstractButton* clickArea() { return new ClickArea; }

QWidget* line(const QColor& color, Qt::Orientation orientation) {
    auto* w = new Swatch(color, 0);
    if (orientation == Qt::Horizontal) {
        w->setFixedHeight(1);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        w->setFixedWidth(1);
        // Ignored lets the line take whatever height its row has without asking for any itself.
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    }
    return w;
}

QWidget* swatch(const QColor& color, QSize size, double radius) {
    auto* w = new Swatch(color, radius);
    w->setFixedSize(size);
    return w;
}

QWidget* symbolLabel(const std::string& symbol, const QString& text, const QFont& font, const QColor& color,
                     int spacing, bool wrap) {
    auto* w = new QWidget;
    auto* r = row(spacing);
    w->setLayout(r);
    // pixelSize is -1 for a font sized in points, and the symbol then falls back to 15. A 12-pixel
    // font gets a symbol of 14.
    const double size = font.pixelSize() > 0 ? font.pixelSize() + 2 : 15;
    r->addWidget(new SymbolView(symbol, size, color), 0, wrap ? Qt::AlignTop : Qt::AlignVCenter);
    auto* label = Paint::label(text, font, color, wrap);
    r->addWidget(label, 1);
    w->setAccessibleName(text);
    return w;
}

QLabel* selectable(const QString& text, const QFont& font, const QColor& color, bool wrap) {
    auto* l = Paint::label(text, font, color, wrap);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

void setElidedText(QLabel* label, const QString& full) {
    label->setProperty("fullText", full);
    label->setToolTip(full);
    label->setAccessibleName(full);
    // The property must be set by now, since refit reads it. The geometry update tells the layout
    // that the size hint, which follows the whole text, has changed.
    if (auto* elided = dynamic_cast<ElidedLabel*>(label)) {
        elided->updateGeometry();
        elided->refit();
    } else {
        label->setText(full);
    }
}

QLabel* middleElided(const QString& text, const QFont& font, const QColor& color) {
    auto* l = new ElidedLabel(text);
    // Keeps a name that contains markup characters from being read as rich text.
    l->setTextFormat(Qt::PlainText);
    Paint::style(l, font, color);
    return l;
}

QVBoxLayout* column(QWidget* owner, int spacing, QMargins margins) {
    auto* c = new QVBoxLayout(owner);
    c->setSpacing(spacing);
    c->setContentsMargins(margins);
    return c;
}

// Has no owner yet: the caller sets it on a widget or nests it in another layout.
QHBoxLayout* row(int spacing, QMargins margins) {
    auto* r = new QHBoxLayout;
    r->setSpacing(spacing);
    r->setContentsMargins(margins);
    return r;
}

}  // namespace tessary::InsightsUi
