#pragma once

#include <QMargins>
#include <QWidget>

class QLabel;

namespace tessary {

class FolderCleanState;
class SecondaryButton;

// The amber card that leads to the damaged videos of the folder: how many
// there are and what they weigh, and the button that starts their
// inspection. Made only while the state has damaged videos to show. Main
// thread; follows the state.
class FolderDamagedCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderDamagedCard)

public:
    // Before a cleanup the scan found them; after it the run left them as
    // they were.
    enum class Moment { beforeCleanup, afterCleanup };
    FolderDamagedCard(FolderCleanState& state, Moment moment, const QMargins& margins = {}, QWidget* parent = nullptr);
    QString text() const;
    SecondaryButton* button() const { return button_; }

private:
    void refresh();

    FolderCleanState& state_;
    Moment moment_;
    QLabel* text_ = nullptr;
    SecondaryButton* button_ = nullptr;
};

}  // namespace tessary
