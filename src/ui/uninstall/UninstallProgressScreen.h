#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace tessary {

// A busy indicator above one line of status text and, optionally, a
// wrapping detail under it: the scanning screen, and the working screen
// (which shows the authorization texts while the prompt is open).
class UninstallProgressScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallProgressScreen)

public:
    explicit UninstallProgressScreen(const QString& title, QWidget* parent = nullptr);

    void setTexts(const QString& title, const std::optional<QString>& detail);
    QString titleText() const;
    std::optional<QString> detailText() const;

private:
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
};

}  // namespace tessary
