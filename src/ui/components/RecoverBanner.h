#pragma once

#include <QWidget>

class QLabel;

namespace tessary {

// The note that what is about to be removed can still be restored; the text
// comes from the screen that shows it.
class RecoverBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecoverBanner)

public:
    explicit RecoverBanner(const QString& text, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
};

}  // namespace tessary
