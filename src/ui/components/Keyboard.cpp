#include "ui/components/Keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <vector>

#include "ui/theme/Theme.h"

namespace tessary::Keyboard {
namespace {

constexpr char kRole[] = "tessaryKeyRole";
constexpr char kEscape[] = "escape";
constexpr char kDefault[] = "default";
constexpr char kListRow[] = "listRow";
constexpr char kClosable[] = "tessaryClosesFromKeyboard";
constexpr char kOwnFocus[] = "tessaryDrawsOwnFocus";
constexpr char kPrimary[] = "tessaryPrimaryControl";
// How the control last took the focus (a Qt::FocusReason).
constexpr char kFocusReason[] = "tessaryFocusReason";

bool hasRole(const QWidget* w, const char* role) { return w->property(kRole).toString() == QLatin1String(role); }

// The outline drawn over the focused control: a child of that control, on
// top of its content and transparent to the mouse, so it follows the control
// through layouts and scrolling without any bookkeeping.
class FocusRing final : public QWidget {
public:
    explicit FocusRing(QWidget* target) : QWidget(target) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        const double radius = std::min(8.0, std::min(width(), height()) / 2.0 - 1);
        p.setPen(QPen(Theme::focusRing(), 2.0));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
        // A white line inside the ring: on a filled button of the ring's own
        // blue the ring alone would not show.
        p.setPen(QPen(Theme::white(), 1.5));
        const double inner = std::max(0.0, radius - 2.5);
        p.drawRoundedRect(QRectF(rect()).adjusted(3.25, 3.25, -3.25, -3.25), inner, inner);
    }
};

bool isTextInput(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w);
}

constexpr char kPriority[] = "tessaryKeyPriority";

// The visible, enabled button of a role inside a window; of several, the
// first of the highest priority.
QAbstractButton* marked(QWidget* window, const char* role) {
    QAbstractButton* best = nullptr;
    int bestPriority = 0;
    for (auto* b : window->findChildren<QAbstractButton*>()) {
        if (!hasRole(b, role) || !b->isVisibleTo(window) || !b->isEnabled() || b->window() != window) continue;
        const int priority = b->property(kPriority).toInt();
        if (!best || priority > bestPriority) {
            best = b;
            bestPriority = priority;
        }
    }
    return best;
}

void reveal(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(w)) {
            area->ensureWidgetVisible(w, 0, 24);
        }
    }
}

// A scrolling page holding controls is no stop of its own: the ring would
// go round the whole page and Space do nothing there. The focus it would
// take from the keyboard or the program passes on to the control beyond it,
// which scrolls itself into view. A click on the page keeps it (no ring); a
// page of text only, or of controls all disabled, keeps its stop, for the
// keys that scroll it.
bool isPageOfControls(QWidget* w) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (area == nullptr || area->widget() == nullptr) return false;
    const auto inside = area->widget()->findChildren<QWidget*>();
    QWidget* window = area->window();
    return std::any_of(inside.begin(), inside.end(), [window](const QWidget* c) {
        return (c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(window) && c->isEnabled();
    });
}

// The row above or below in the same column of the same window.
QAbstractButton* neighbourRow(QAbstractButton* from, bool down) {
    QWidget* window = from->window();
    const QRect mine(from->mapTo(window, QPoint(0, 0)), from->size());
    std::vector<std::pair<QRect, QAbstractButton*>> rows;
    for (auto* b : window->findChildren<QAbstractButton*>()) {
        if (b == from || !hasRole(b, kListRow) || !b->isVisibleTo(window) || !b->isEnabled()) continue;
        if (b->focusPolicy() == Qt::NoFocus) continue;
        const QRect r(b->mapTo(window, QPoint(0, 0)), b->size());
        if (r.right() < mine.left() || r.left() > mine.right()) continue;
        rows.emplace_back(r, b);
    }
    QAbstractButton* best = nullptr;
    int bestDistance = 0;
    for (const auto& [r, b] : rows) {
        const int d = down ? r.top() - mine.top() : mine.top() - r.top();
        if (d <= 0) continue;
        if (!best || d < bestDistance) {
            best = b;
            bestDistance = d;
        }
    }
    return best;
}

class KeyboardFilter final : public QObject {
public:
    using QObject::QObject;

    QWidget* target() const { return ring_ ? ring_->parentWidget() : nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn:
                if (watched->isWidgetType()) {
                    auto* w = static_cast<QWidget*>(watched);
                    const auto reason = static_cast<QFocusEvent*>(event)->reason();
                    if (reason != Qt::MouseFocusReason && isPageOfControls(w)) {
                        const bool back = reason == Qt::BacktabFocusReason;
                        if (QWidget* next = nextControl(w, !back); next != nullptr && next != w) {
                            next->setFocus(reason);
                            reveal(next);
                            return true;
                        }
                    }
                    focusIn(w, static_cast<QFocusEvent*>(event));
                }
                break;
            case QEvent::FocusOut:
                if (ring_ && watched == ring_->parentWidget()) ring_->hide();
                break;
            case QEvent::Show:
                if (watched->isWidgetType() && watched->property(kPrimary).toBool())
                    takeFocusWhenShown(static_cast<QWidget*>(watched));
                break;
            case QEvent::Resize:
                if (ring_ && watched == ring_->parentWidget()) ring_->setGeometry(ring_->parentWidget()->rect());
                break;
            case QEvent::KeyPress:
                if (watched->isWidgetType())
                    return keyPress(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
                break;
            default:
                break;
        }
        return false;
    }

private:
    void focusIn(QWidget* w, QFocusEvent* event) {
        // Focus that follows a click needs no outline; any other does, also
        // the focus the window gives back when it is active again or a menu
        // closed (unless a click had put it there), and the focus the window
        // hands to its first control when it opens: whatever Enter would
        // press must be seen.
        auto reason = event->reason();
        if ((reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) && w == mouseFocus_)
            reason = Qt::MouseFocusReason;
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            w->setProperty(kFocusReason, static_cast<int>(reason));
        mouseFocus_ = reason == Qt::MouseFocusReason ? w : nullptr;
        if (reason == Qt::MouseFocusReason || w->focusPolicy() == Qt::NoFocus || w->isWindow() ||
            w->property(kOwnFocus).toBool()) {
            if (ring_) ring_->hide();
            return;
        }
        showRing(w);
    }

    void showRing(QWidget* w) {
        if (!ring_) {
            ring_ = new FocusRing(w);
        } else if (ring_->parentWidget() != w) {
            ring_->setParent(w);
        }
        ring_->setGeometry(w->rect());
        ring_->raise();
        ring_->show();
    }

    bool keyPress(QWidget* w, QKeyEvent* event) {
        // A key event travels up from the focus widget to its window: act
        // where it starts, or at the window when nothing inside took it (the
        // answer depends on the focus, so a second look changes nothing).
        QWidget* focus = QApplication::focusWidget();
        if (w != focus && !w->isWindow()) return false;
        QWidget* window = w->window();
        const int key = event->key();
        Qt::KeyboardModifiers mods = event->modifiers();
        mods.setFlag(Qt::KeypadModifier, false);
        const bool closable = window->property(kClosable).toBool();
        if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
            if (auto* b = marked(window, kEscape)) {
                b->click();
                return true;
            }
            if (closable) {
                window->close();
                return true;
            }
            return false;
        }
        if (closable && event->matches(QKeySequence::Close)) {
            window->close();
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (focus && isTextInput(focus)) return false;
            const bool focused = focus != nullptr && focus != window && window->isAncestorOf(focus);
            if (!focused) {
                if (auto* b = marked(window, kDefault)) {
                    b->click();
                    return true;
                }
                return false;
            }
            // Past the focused control, no default button or dialog takes
            // Enter from it.
            if (w != focus) return true;
            if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
                // A click put the focus here and drew nothing: this Enter
                // shows where the focus is, the next one presses.
                if (!ringShown(button)) {
                    showRing(button);
                    return true;
                }
                if (button->isEnabled()) button->click();
                return true;
            }
            return false;
        }
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == Qt::NoModifier) {
            auto* row = qobject_cast<QAbstractButton*>(focus);
            if (!row || !hasRole(row, kListRow)) return false;
            if (auto* next = neighbourRow(row, key == Qt::Key_Down)) {
                next->setFocus(Qt::TabFocusReason);
                reveal(next);
            }
            return true;
        }
        return false;
    }

    bool ringShown(QWidget* w) const { return ring_ && ring_->parentWidget() == w && ring_->isVisible(); }

    // The screen's primary control takes the focus once the screen is in
    // place, unless the user has put the focus somewhere that is still shown.
    static void takeFocusWhenShown(QWidget* control) {
        QTimer::singleShot(0, control, [control] {
            QWidget* window = control->window();
            if (!control->isVisible() || !control->isEnabled() || window == control) return;
            if (QWidget* current = window->focusWidget();
                current != nullptr && current != window && current->isVisible() && userPlaced(current)) {
                return;
            }
            control->setFocus(Qt::TabFocusReason);
            reveal(control);
        });
    }

    static bool userPlaced(QWidget* w) {
        const QVariant reason = w->property(kFocusReason);
        if (!reason.isValid()) return false;
        switch (static_cast<Qt::FocusReason>(reason.toInt())) {
            case Qt::MouseFocusReason:
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                return true;
            default:
                return false;
        }
    }

    QPointer<FocusRing> ring_;
    // The control a click gave the focus to, until the focus moves on.
    QPointer<QWidget> mouseFocus_;
};

QPointer<KeyboardFilter>& filter() {
    static QPointer<KeyboardFilter> f;
    return f;
}

}  // namespace

void setEscapeAction(QAbstractButton* button, int priority) {
    button->setProperty(kRole, QString::fromLatin1(kEscape));
    button->setProperty(kPriority, priority);
}
void clearRole(QAbstractButton* button) {
    button->setProperty(kRole, QVariant());
    button->setProperty(kPriority, QVariant());
}
void setDefaultAction(QAbstractButton* button) { button->setProperty(kRole, QString::fromLatin1(kDefault)); }
void setPrimaryControl(QWidget* control) { control->setProperty(kPrimary, true); }

QWidget* primaryControl(QWidget* within) {
    for (auto* w : within->findChildren<QWidget*>()) {
        if (w->property(kPrimary).toBool() && isTabStop(w) && w->isVisibleTo(within)) return w;
    }
    return nullptr;
}
void setListRow(QAbstractButton* button) { button->setProperty(kRole, QString::fromLatin1(kListRow)); }
void setDrawsOwnFocus(QWidget* widget) { widget->setProperty(kOwnFocus, true); }
void setClosesFromKeyboard(QWidget* window) { window->setProperty(kClosable, true); }

void install(QApplication& app) {
    if (filter()) return;
    auto* f = new KeyboardFilter(&app);
    app.installEventFilter(f);
    filter() = f;
}

bool isTabStop(QWidget* w) {
    QWidget* window = w->window();
    return w != window && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window) &&
           !isPageOfControls(w);
}

QWidget* nextControl(QWidget* from, bool next) {
    QWidget* window = from->window();
    int steps = 0;
    for (QWidget* w = next ? from->nextInFocusChain() : from->previousInFocusChain();
         w != nullptr && w != from && steps < 100'000;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain(), ++steps) {
        if (window->isAncestorOf(w) && isTabStop(w)) return w;
    }
    return nullptr;
}

QWidget* ringTarget() {
    auto* f = filter().data();
    QWidget* t = f ? f->target() : nullptr;
    if (!t) return nullptr;
    const auto rings = t->findChildren<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
    return std::any_of(rings.begin(), rings.end(), [](QWidget* r) { return r->isVisible(); }) ? t : nullptr;
}

}  // namespace tessary::Keyboard
