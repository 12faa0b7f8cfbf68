#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <optional>
#include <string>

namespace tessary {

// The painted buttons of the AI report screens: a row of an optional leading
// symbol, a title and an optional trailing symbol, centred on a rounded shape
// (filled, optionally outlined). One look per use (the footer's action, the
// ask button, the picker button, the send button, a suggestion chip, an
// action card's button); the look is data, so a state change swaps it.
// While busy, a small progress ring replaces the row.
class ReportButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportButton)

public:
    struct Look {
        QColor fill{};
        std::optional<QColor> border{};
        QColor text{};
        QFont font{};
        double radius = 8;
        double height = 38;
        double padding = 12;
        double minWidth = 0;
        double spacing = 7;
        double iconSize = 14;
        bool fillWidth = false;
        // Drawn at this opacity (an inactive action card stays readable).
        double opacity = 1;
    };

    ReportButton(const QString& title, std::optional<std::string> leading, std::optional<std::string> trailing,
                 Look look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    void setLook(Look look);
    void setContent(const QString& title, std::optional<std::string> leading, std::optional<std::string> trailing);
    const std::optional<std::string>& leading() const { return leading_; }
    const std::optional<std::string>& trailing() const { return trailing_; }
    bool busy() const { return busy_; }
    void setBusy(bool busy);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double rowWidth() const;

    std::optional<std::string> leading_;
    std::optional<std::string> trailing_;
    Look look_;
    bool busy_ = false;
};

}  // namespace tessary
