#pragma once

#include <QString>
#include <QWidget>
#include <vector>

namespace tessary {

// A row of mutually exclusive segments on a rounded track, the chosen one
// raised. A click or the arrow keys choose a segment and emit `chosen`;
// setCurrent() changes the look without a signal. Main thread.
class SegmentedControl final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SegmentedControl)

public:
    explicit SegmentedControl(std::vector<QString> titles, QWidget* parent = nullptr);

    int current() const { return current_; }
    void setCurrent(int index);
    int count() const { return int(titles_.size()); }
    const QString& title(int index) const { return titles_[std::size_t(index)]; }
    // New titles (a count changed, a language); the chosen index stays when
    // it still exists, else the first is chosen. No signal.
    void setTitles(std::vector<QString> titles);
    // Chooses a segment as a click would.
    void choose(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QRectF segment(int index) const;
    // Each title's width with its padding.
    std::vector<double> naturalWidths() const;

    std::vector<QString> titles_;
    int current_ = 0;
    // The ring is drawn only while the focus came from the keyboard (or the
    // program), as the window's ring is elsewhere: a window that opens with
    // the control focused shows none.
    bool keyboardFocus_ = false;
};

}  // namespace tessary
