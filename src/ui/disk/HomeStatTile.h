#pragma once

#include <QColor>
#include <string>

#include "ui/components/Card.h"

class QLabel;

namespace tessary {

// One statistics tile of the home screen: an icon box, a label of at most
// two lines and a value, on the standard card.
class HomeStatTile final : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeStatTile)

public:
    HomeStatTile(std::string icon, QColor color, QColor background, const QString& label, const QString& value,
                 bool numericValue, QWidget* parent = nullptr);

    QString valueText() const;
    void setValueText(const QString& value);
    bool numericValue() const { return numeric_; }

private:
    QLabel* value_;
    bool numeric_;
};

}  // namespace tessary
