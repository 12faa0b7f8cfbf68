/*
 * Stacks rows in a column without margins, so each row brings its own padding. Rows must come
 * through addRow in display order, because its counter decides where dividers go.
 */
#include "ui/settings/SettingsCard.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme/Theme.h"

namespace tessary {
namespace {

// A line 1 high across the card, inset 16 at its leading edge.
class Divider final : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int inset = 16;
        // On a card 640 wide the line covers 624: from 16 to the right edge, or mirrored from 0
        // with 16 left free at the right.
        const QRect line = layoutDirection() == Qt::RightToLeft ? QRect(0, 0, width() - inset, 1)
                                                                : QRect(inset, 0, width() - inset, 1);
        p.fillRect(line, Theme::divider());
    }
};

}  // namespace

SettingsCard::SettingsCard(QWidget* parent) : Card(parent) {
    setMaximumWidth(kMaxWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

void SettingsCard::addRow(QWidget* row) {
    // Three rows give two dividers, and rowCount still says 3.
    if (rows_ > 0) column_->addWidget(new Divider);
    column_->addWidget(row);
    ++rows_;
}

}  // namespace tessary

#include "moc_SettingsCard.cpp"
