#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>
#include <string>

namespace tessary {

// What the primary and secondary buttons share: an optional leading symbol
// and a title centred in a row of fixed height, padded at the sides, either
// at its content's width or stretched to its container's. The title wraps
// onto more lines instead of being cut; the whole rounded shape is the hit
// area. Subclasses paint the shape behind the row.
class LabeledButton : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LabeledButton)

public:
    struct Look {
        double iconSize;
        double padding;
        QColor textColor;
    };

    const std::optional<std::string>& icon() const { return icon_; }
    double height() const { return height_; }
    bool fillWidth() const { return fillWidth_; }
    void setTitle(const QString& title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    LabeledButton(std::optional<std::string> icon, const QString& title, double height, bool fillWidth, Look look,
                  QWidget* parent);
    // Fixes the width (a secondary button's `width`); the full-width frame,
    // when asked for, still widens it.
    void setPreferredWidth(std::optional<double> width);

    virtual void paintShape(QPainter& p, const QRectF& rect) = 0;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    double contentWidth() const;

    std::optional<std::string> icon_;
    double height_;
    bool fillWidth_;
    Look look_;
    std::optional<double> width_;
};

}  // namespace tessary
