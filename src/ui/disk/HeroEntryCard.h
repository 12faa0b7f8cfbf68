#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/theme/Theme.h"

class QBoxLayout;
class QLabel;

namespace tessary {

class HeroCtaButton;

// One of the two large cards at the top of the home screen: the tool's
// icon, title and description on a gradient, the size its last scan found
// (or why there is none), and its buttons. Texts arrive localized.
class HeroEntryCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeroEntryCard)

public:
    struct Content {
        ThemeGradient gradient;
        QColor shadow;
        std::string icon;
        QString title;
        QString desc;
        QString metricLabel;
        std::optional<QString> metricValue;
        QString emptyText;
        std::string ctaIcon;
        QString ctaTitle;
        QColor ctaColor;
        std::optional<std::string> secondaryIcon;
        std::optional<QString> secondaryTitle;
        QString ctaHelp;
        QString secondaryHelp;
    };

    explicit HeroEntryCard(Content content, QWidget* parent = nullptr);

    // The figure, or the empty text when there is none.
    QString metricText() const;
    bool showsMetricValue() const { return content_.metricValue.has_value(); }
    HeroCtaButton* primaryButton() const { return primary_; }
    HeroCtaButton* secondaryButton() const { return secondary_; }

signals:
    void primaryClicked();
    void secondaryClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Content content_;
    QLabel* metric_ = nullptr;
    HeroCtaButton* primary_ = nullptr;
    HeroCtaButton* secondary_ = nullptr;
    QBoxLayout* buttons_ = nullptr;
};

}  // namespace tessary
