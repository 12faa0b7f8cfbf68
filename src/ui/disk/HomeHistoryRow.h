#pragma once

#include <QAbstractButton>

#include "core/model/CleanRecord.h"

namespace tessary {

class IconBox;

// One recent cleanup in the home screen's history card: the outcome's icon,
// the record's title, its date, item count and issues, and the space it
// freed (or how much its files grew), as the history sheet says them. The whole
// row is the button that opens that record's details.
class HomeHistoryRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeHistoryRow)

public:
    explicit HomeHistoryRow(const CleanRecord& record, QWidget* parent = nullptr);

    const Uuid& recordID() const { return id_; }
    const IconBox* statusIcon() const { return icon_; }
    QString titleText() const;
    QString freedText() const;
    QString captionText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Uuid id_;
    IconBox* icon_;
    QString title_;
    QString freed_;
    QString caption_;
};

}  // namespace tessary
