#pragma once

#include <QColor>
#include <QWidget>

namespace tessary {

// The standard card look behind a group of content: a rounded rectangle
// filled and outlined 1 (by default radius 8, white, the border token). The
// card holds whatever layout its owner gives it.
class Card : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Card)

public:
    explicit Card(QWidget* parent = nullptr);
    Card(double radius, QColor fill, QColor border, QWidget* parent = nullptr);

    double radius() const { return radius_; }
    const QColor& fill() const { return fill_; }
    const QColor& border() const { return border_; }
    void setLook(double radius, QColor fill, QColor border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    QColor fill_;
    QColor border_;
};

}  // namespace tessary
