#pragma once

#include <QAbstractButton>

#include "core/model/CleanRecord.h"

namespace tessary {

class IconBox;

// One recent cleanup in the home screen's history card: a status icon, the
// record's title, its date and item count, and the bytes it freed. The whole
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Uuid id_;
    IconBox* icon_;
    QString title_;
    QString freed_;
};

}  // namespace tessary
