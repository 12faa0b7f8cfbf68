#pragma once

#include <QAbstractButton>
#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/i18n/Localization.h"
#include "ui/components/UiText.h"

namespace tessary {

// The small building blocks the AI report screens lay themselves out with:
// localized texts, lines, labels with a symbol, and layouts without margins.
namespace InsightsUi {

using tessary::text;
template <class... Args>
QString text(std::string_view key, const Args&... args) {
    return QString::fromStdString(L(key, args...));
}
inline QString qs(const std::string& s) { return QString::fromStdString(s); }
// The text of a plural family for a count (the count first, then the rest).
template <class... Args>
QString countText(std::string_view key, std::int64_t count, const Args&... args) {
    return QString::fromStdString(LP(key, count, args...));
}

// A count passed to a text as its decimal digits.
inline std::string digits(std::int64_t n) { return std::to_string(n); }

// A 1-point line across (horizontal) or along (vertical) its container.
QWidget* line(const QColor& color, Qt::Orientation orientation = Qt::Horizontal);
// A widget painted with one colour (a stripe, a bar segment, a dot).
QWidget* swatch(const QColor& color, QSize size, double radius = 0);
// A symbol followed by a text, in one font and colour.
QWidget* symbolLabel(const std::string& symbol, const QString& text, const QFont& font, const QColor& color,
                     int spacing = 6, bool wrap = false);
// A text that may be selected with the mouse (paths, questions, answers).
QLabel* selectable(const QString& text, const QFont& font, const QColor& color, bool wrap);
// A label shortened in the middle to its width, the whole text as tooltip.
QLabel* middleElided(const QString& text, const QFont& font, const QColor& color);
// Replaces the whole text of a label (shortened or not), its tooltip and its
// accessible name.
void setElidedText(QLabel* label, const QString& full);

// A plain button to lay content into: the whole area is clickable.
QAbstractButton* clickArea();

QVBoxLayout* column(QWidget* owner, int spacing, QMargins margins = {});
QHBoxLayout* row(int spacing, QMargins margins = {});

}  // namespace InsightsUi
}  // namespace tessary
