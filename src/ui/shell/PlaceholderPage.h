#pragma once

#include <QWidget>

namespace tessary {

// The plain page of a section or tool whose state the window was built
// without (a partial setup, as in tests and the screens tool): its title,
// centred on the canvas.
class PlaceholderPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderPage)

public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};

}  // namespace tessary
