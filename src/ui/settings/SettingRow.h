#pragma once

#include <QWidget>
#include <optional>
#include <string>

class QLabel;

namespace tessary {

// One row of a settings card: an optional icon tile, the title with an
// optional hint under it (wrapped onto as many lines as it needs), and a
// control at the trailing end. A plain view; the page that builds it keeps
// the control's binding.
class SettingRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingRow)

public:
    SettingRow(std::optional<std::string> icon, const QString& title, const QString& hint = {},
               QWidget* control = nullptr, QWidget* parent = nullptr);

    // A control of a status text over a button, both at their natural
    // width against the trailing edge, 8 apart.
    static QWidget* statusAndButton(QLabel* status, QWidget* button);

    QLabel* titleLabel() const { return title_; }
    QLabel* hintLabel() const { return hint_; }
    QWidget* control() const { return control_; }

private:
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* control_ = nullptr;
};

}  // namespace tessary
