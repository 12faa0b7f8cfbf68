/*
 * Keeps one flag per item view saying whether its current item should be outlined, and supplies
 * the ring and the spoken text for such items. setUp hangs an event filter on the view, which
 * turns focus, mouse and key events into a dynamic property on it. showsRing reads that property
 * back when the view paints, so setUp has to come first for a ring to appear.
 */
#include "ui/components/ItemFocus.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

#include "core/i18n/Localization.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary::ItemFocus {
namespace {

constexpr char kRingShown[] = "tessaryItemRingShown";

// As with the window-wide ring, only focus that came from the keyboard is
// outlined: a click on an item hides the ring until a key is pressed.
class RingFollower final : public QObject {
public:
    explicit RingFollower(QAbstractItemView* view) : QObject(view), view_(view) {}

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn: {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                set(reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason);
                break;
            }
            case QEvent::MouseButtonPress:
                set(false);
                break;
            case QEvent::KeyPress:
                set(true);
                break;
            default:
                break;
        }
        // The filter only observes: returning true here would keep clicks and keys from the view.
        return false;
    }

private:
    void set(bool shown) {
        if (view_->property(kRingShown).toBool() == shown) return;
        view_->setProperty(kRingShown, shown);
        // Items are painted on the viewport, so that is the widget to repaint.
        view_->viewport()->update();
    }

    QAbstractItemView* view_;
};

}  // namespace

void setUp(QAbstractItemView* view) {
    view->setFocusPolicy(Qt::StrongFocus);
    Keyboard::setDrawsOwnFocus(view);
    auto* follower = new RingFollower(view);
    view->installEventFilter(follower);
    // Mouse presses arrive at the viewport, while focus and key events arrive at the view, so the
    // filter sits on both.
    view->viewport()->installEventFilter(follower);
}

bool showsRing(const QAbstractItemView* view) {
    return view->hasFocus() && view->currentIndex().isValid() && view->property(kRingShown).toBool();
}

void paintRing(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::focusRing(), 2.0));
    painter.setBrush(Qt::NoBrush);
    // The ring lies outside the item: its line runs 3 pixels out and the 2 pixel pen covers 2 to
    // 4, so the view needs that much room around the item. The radius grows by the same 3 to keep
    // the corners parallel, 8 becoming 11.
    painter.drawRoundedRect(rect.adjusted(-3, -3, 3, 3), radius + 3, radius + 3);
    painter.restore();
}

QString accessibleText(std::initializer_list<QString> parts) {
    const QString separator = Paint::qs(L("common.listSeparator"));
    QString text;
    for (const QString& part : parts) {
        // An empty part leaves no doubled separator: "a.jpg", "" and "selected" join with just
        // one.
        if (part.isEmpty()) continue;
        if (!text.isEmpty()) text += separator;
        text += part;
    }
    return text;
}

QString selectionText(bool selected) {
    return Paint::qs(L(selected ? "common.a11y.selected" : "common.a11y.notSelected"));
}

}  // namespace tessary::ItemFocus
