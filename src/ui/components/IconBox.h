#pragma once

#include <QColor>
#include <QWidget>
#include <string>

namespace tessary {

// A square tile with rounded corners showing one symbol: the icon of a stat,
// a tool or a header. A plain view: it shows its fields and keeps no state.
class IconBox final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconBox)

public:
    IconBox(std::string icon, QColor color, QColor background, double side = 46, double iconSize = 21,
            double radius = 8, QWidget* parent = nullptr);

    const std::string& icon() const { return icon_; }
    const QColor& color() const { return color_; }
    const QColor& background() const { return background_; }
    double side() const { return side_; }
    void setLook(std::string icon, QColor color, QColor background);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string icon_;
    QColor color_;
    QColor background_;
    double side_;
    double iconSize_;
    double radius_;
};

}  // namespace tessary
