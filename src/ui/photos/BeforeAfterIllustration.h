#pragma once

#include <QWidget>
#include <cstdint>

namespace tessary {

// The small picture at the head of the crop and repair entries of the
// Photos landing: a scene before the tool (between black bars, or streaked
// by damage), an arrow, and the same scene after. Decorative only: hidden
// from assistive technology, no focus, no input.
class BeforeAfterIllustration final : public QWidget {
public:
    enum class Kind : std::uint8_t { blackBars, repair };

    explicit BeforeAfterIllustration(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    QSize sizeHint() const override { return {90, 52}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind kind_;
};

}  // namespace tessary
