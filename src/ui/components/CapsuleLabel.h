#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace tessary {

// A short text on a filled capsule (a tag or badge), sized to its text and
// padding. A plain view: it shows its fields and keeps no state.
class CapsuleLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CapsuleLabel)

public:
    CapsuleLabel(QString text, QFont font, QColor textColor, QColor fill, double horizontalPadding = 7,
                 double verticalPadding = 2, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    const QColor& textColor() const { return textColor_; }
    const QColor& fill() const { return fill_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor textColor_;
    QColor fill_;
    double hPad_;
    double vPad_;
};

}  // namespace tessary
