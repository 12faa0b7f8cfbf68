#pragma once

#include <QWidget>

namespace tessary {

// Shown while a cleanup waits for the administrator password prompt
// (pkexec's authentication agent on Linux) to be answered.
class AdminAuthorizationWaitingNote final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdminAuthorizationWaitingNote)

public:
    explicit AdminAuthorizationWaitingNote(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessary
