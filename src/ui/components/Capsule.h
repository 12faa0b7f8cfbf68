#pragma once

#include <QColor>
#include <QWidget>

namespace tessary {

// A short text on a capsule: the status badges of history rows and results.
class Capsule final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Capsule)

public:
    Capsule(const QString& text, QColor color, QColor background, QWidget* parent = nullptr);

    QString text() const { return text_; }
    const QColor& color() const { return color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    QColor background_;
};

}  // namespace tessary
