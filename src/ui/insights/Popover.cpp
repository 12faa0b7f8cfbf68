/*
 * Places a popup window beside its anchor and funnels closing through hideEvent(), which clears
 * the close handler, calls it once and schedules the deletion. open() sizes the popup before it
 * picks a spot, since the position depends on the height and width.
 */
#include "ui/insights/Popover.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {

Popover::Popover(QWidget* anchor, QWidget* content, std::function<void()> onClosed)
    : QFrame(anchor->window(), Qt::Popup | Qt::FramelessWindowHint), content_(content), onClosed_(std::move(onClosed)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
}

Popover* Popover::open(QWidget* anchor, QWidget* content, std::function<void()> onClosed) {
    auto* popover = new Popover(anchor, content, std::move(onClosed));
    popover->adjustSize();
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    QPoint at = below;
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        if (below.y() + popover->height() > room.bottom()) {
            at = anchor->mapToGlobal(QPoint(0, -popover->height() - 4));
        }
        // The inner max keeps the upper bound from dropping below the left edge when the popover
        // is wider than the screen, a case in which std::clamp would be undefined.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popover->width())));
    }
    popover->move(at);
    popover->show();
    return popover;
}

void Popover::dismissSilently() {
    // Emptied before hide(), because hiding runs hideEvent(), which would otherwise call it.
    onClosed_ = {};
    hide();
    deleteLater();
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // exchange empties the member before the call, so a handler that hides the popover again
    // cannot run twice.
    if (auto done = std::exchange(onClosed_, {})) done();
    deleteLater();
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::roundedRect(p, QRectF(rect()), 10, Theme::white(), Theme::border());
}

}  // namespace tessary

#include "moc_Popover.cpp"
