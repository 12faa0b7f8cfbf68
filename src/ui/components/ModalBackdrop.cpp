#include "ui/components/ModalBackdrop.h"

#include <QEvent>
#include <QPainter>

#include "ui/theme/Theme.h"

namespace tessary {

ModalBackdrop* ModalBackdrop::install(QWidget* window) {
    if (window == nullptr) return nullptr;
    if (auto* existing = of(window)) return existing;
    return new ModalBackdrop(window);
}

ModalBackdrop* ModalBackdrop::of(const QWidget* window) {
    return window ? window->findChild<ModalBackdrop*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The ink of the window's texts, light enough that the screen under it stays
// recognisable and dark enough that it plainly is out of reach.
QColor ModalBackdrop::color() {
    QColor shade = Theme::ink();
    shade.setAlphaF(0.3f);
    return shade;
}

ModalBackdrop::ModalBackdrop(QWidget* window) : QWidget(window) {
    setFocusPolicy(Qt::NoFocus);
    // Clicks and wheel turns on the layer end on it: neither the widgets under
    // it nor the window behind them see them.
    setAttribute(Qt::WA_NoMousePropagation);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    window->installEventFilter(this);
}

bool ModalBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != parent()) return false;
    switch (event->type()) {
        case QEvent::WindowBlocked:
            cover(true);
            break;
        case QEvent::WindowUnblocked:
            cover(false);
            break;
        case QEvent::Resize:
            setGeometry(parentWidget()->rect());
            break;
        case QEvent::ChildAdded:
            // A screen built while a panel is open (a change of language) is
            // stacked over the layer; the layer goes back on top.
            if (isVisible()) raise();
            break;
        default:
            break;
    }
    return false;
}

void ModalBackdrop::cover(bool blocked) {
    if (!blocked) {
        hide();
        return;
    }
    setGeometry(parentWidget()->rect());
    raise();
    show();
}

void ModalBackdrop::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color()); }

}  // namespace tessary

#include "moc_ModalBackdrop.cpp"
