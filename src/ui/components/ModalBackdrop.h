#pragma once

#include <QColor>
#include <QWidget>

namespace tessary {

// The dark layer over a window while a modal panel stands in front of it: a
// sheet, a dialog or an alert that the window cannot be used beside. It
// covers everything the window holds, the sidebar included, so nothing under
// a sheet looks as if it could be clicked.
//
// It follows the window's blocked state, which Qt keeps for every modal
// window over it (window-modal sheets of the window or of its own windows,
// application-modal dialogs): whoever presents a panel, the layer appears with
// it and goes when it is hidden, closed by Escape or destroyed, and panels
// opened in turn or over each other share the one layer. It takes no focus and
// keeps the mouse from reaching whatever lies under it.
//
// Main thread; owned by the window it covers.
class ModalBackdrop final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModalBackdrop)

public:
    // Puts a layer on a top-level window (its one layer: a second call returns
    // the first).
    static ModalBackdrop* install(QWidget* window);
    // The layer installed on a window, or none.
    static ModalBackdrop* of(const QWidget* window);
    // What the layer lays over the window.
    static QColor color();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit ModalBackdrop(QWidget* window);
    void cover(bool blocked);
};

}  // namespace tessary
