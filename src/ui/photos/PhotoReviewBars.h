#pragma once

#include <QColor>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <string>

class QLabel;

class QWidget;

namespace tessary {

class PrimaryButton;
class SavingsStat;

// The bars the Photos review screens (grid, clusters, slimming) share: the
// header with its back square, title and savings figure, the footer with the
// selection count, its saving and the button to the confirmation, the note
// banner, and the lone text shown when the opened category has gone.
namespace PhotoReviewBars {

struct Header {
    QWidget* widget = nullptr;
    SavingsStat* stat = nullptr;
};
// The saving figure starts empty: the screen fills it with the footer's.
Header header(const QString& title, const QString& subtitle, const QString& detailText, std::function<void()> onBack);

struct Footer {
    QWidget* widget = nullptr;
    QLabel* count = nullptr;
    QLabel* saving = nullptr;
    PrimaryButton* review = nullptr;
};
Footer footer(std::function<void()> onReview);

QWidget* banner(const std::string& icon, const QColor& iconColor, const QString& text, const QColor& textColor,
                const QColor& fill, const QColor& border);

QWidget* missingCategory();

// A frameless vertical scroll area around `content`, which it widens to its
// own width.
QScrollArea* scrollArea(QWidget* content);

}  // namespace PhotoReviewBars
}  // namespace tessary
