#pragma once

#include <QAbstractButton>

#include "core/model/NavSection.h"

namespace tessary {

// One entry of the sidebar: the section's symbol and title. A selected row
// takes its section's accent (purple for Photos, blue for the others) on a
// tinted background; the whole rounded row is the button.
class NavRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavRow)

public:
    struct Accent {
        QColor icon;
        QColor title;
        QColor background;
    };
    static Accent accent(NavSection section);

    // `verticalPadding` is 9 for section rows and 8 for the settings entry.
    NavRow(NavSection section, int verticalPadding, QWidget* parent = nullptr);

    NavSection section() const { return section_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);

    // The colours in force (what the tests check).
    QColor iconColor() const;
    QColor titleColor() const;
    QColor backgroundColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NavSection section_;
    int verticalPadding_;
    bool selected_ = false;
};

}  // namespace tessary
