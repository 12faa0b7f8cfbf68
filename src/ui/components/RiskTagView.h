#pragma once

#include <QWidget>

#include "core/model/RiskTag.h"

namespace tessary {

// The capsule naming how risky cleaning a finding is, in the tag's colours.
class RiskTagView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RiskTagView)

public:
    explicit RiskTagView(RiskTag tag, QWidget* parent = nullptr);

    RiskTag tag() const { return tag_; }
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RiskTag tag_;
};

}  // namespace tessary
