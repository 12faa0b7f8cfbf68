#pragma once

#include <QFrame>
#include <functional>

namespace tessary {

// A small window that floats under (or, without room, above) the control
// that opened it and closes on a click outside or Escape: the directory
// picker and the scope list. It owns its content; closing deletes it and
// tells its owner once. It belongs to the anchor's window, so it outlives a
// rebuilt anchor; its owner closes it.
//
// Main thread.
class Popover final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Popover)

public:
    // Shows `content` next to `anchor`; `onClosed` runs once when it closes,
    // however it closes.
    static Popover* open(QWidget* anchor, QWidget* content, std::function<void()> onClosed = {});

    QWidget* content() const { return content_; }
    // Closes it without telling the owner (which is going away).
    void dismissSilently();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Popover(QWidget* anchor, QWidget* content, std::function<void()> onClosed);

    QWidget* content_;
    std::function<void()> onClosed_;
};

}  // namespace tessary
