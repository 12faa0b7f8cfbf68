#pragma once

#include <QAbstractButton>
#include <QColor>
#include <string>

namespace tessary {

// A button on a hero card's gradient: white and lifted by a shadow (filled),
// or a translucent dark fill with a thin white outline (not filled); an
// optional leading symbol, the title and a trailing arrow.
class HeroCtaButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeroCtaButton)

public:
    HeroCtaButton(std::string icon, const QString& title, QColor color, bool filled, QWidget* parent = nullptr);

    bool filled() const { return filled_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF shape() const;

    std::string icon_;
    QColor color_;
    bool filled_;
};

}  // namespace tessary
