#pragma once

#include <QAbstractButton>
#include <QColor>
#include <string>

namespace tessary {

class Card;

// One tool card of the home screen's tools band: an icon box with an arrow,
// the tool's title and a one-line description. The whole card is the button;
// hovering turns it to the surface fill and the darker border.
class HomeToolCard final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeToolCard)

public:
    HomeToolCard(std::string icon, QColor color, QColor background, const QString& title, const QString& detail,
                 QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    QColor currentFill() const;
    QColor currentBorder() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool hovering_ = false;
};

}  // namespace tessary
