#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QEvent;
class QListView;
class QProgressBar;
class QWidget;

namespace tessary {

// Small pieces the folder screens share.
namespace FolderScreenParts {

// The last path component of the chosen folder; empty without one.
std::string folderName(const std::optional<std::string>& root);
// The last path component of a file.
std::string fileName(const std::string& path);
// The size after `saving` as a row shows it beside the size: the shown size
// less the saving rounded to the same unit, so that the two figures differ by
// the saving as it reads and not by two separate roundings ("6 MB → 2 MB" for
// a saving of about 4 MB, never "→ 3 MB"). Never below zero; a negative
// saving saves nothing.
std::int64_t shownAfterBytes(std::int64_t size, std::int64_t saving);
// A bar's chunk drawn in `color`.
void tint(QProgressBar* bar, const QColor& color);
// A band on white with a 1-point divider line along its top or bottom edge.
QWidget* band(bool lineOnTop);
// A long list of the results screen: scrolled by pixels, no selection, no
// frame, drawn on its parent's background; the rows follow its width.
void setUpList(QListView* list);
// Runs `reload` (a model reset) and lays the list out again where it was.
void reloadKeepingPlace(QListView* list, const std::function<void()>& reload);
// Answers a list's tooltip event for a painted part: shows `tip` while the
// pointer stays in `area`, or, without a tip, hides any and lets the event
// go unanswered. Always true: the list's own item tooltip never shows.
bool answerToolTip(QListView* list, QEvent* event, const QString& tip, const QRect& area);
// A square button showing one symbol on a rounded fill.
QAbstractButton* symbolButton(const std::string& symbol, int side, double radius, const QColor& fill,
                              const QColor& color, double symbolSize);

}  // namespace FolderScreenParts
}  // namespace tessary
