#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;
class QRectF;

namespace tessary {

// The one way our own painted texts are cut into lines. A sentence ends a
// line only where the Unicode line-breaking rules of the language in force
// allow it (no line starts with "。", "、", "）" or a small kana; a Latin word
// stays whole); a path ends a line only after one of its "/", and nothing is
// added to the text to do it. Only a piece wider than a whole line (one very
// long word or folder name) is cut between two of its characters.
namespace TextWrap {

// The part of a text that is a path ("Library folder: ~/Pictures/2023").
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
};

// Where `path` stands in `text` (its last occurrence); nothing when absent.
std::optional<Span> spanOf(const QString& text, const QString& path);

// The text in lines no wider than `width`. Joined, the lines give the text
// back: spaces at a line's end stay on it and take no room.
QStringList lines(const QString& text, const QFont& font, double width, std::optional<Span> path = std::nullopt);

// A path in lines, ending lines only after a "/".
QStringList pathLines(const QString& path, const QFont& font, double width);

// lines() kept to `maxLines`: a text that needs more is cut in its middle
// with "…" (the path's middle when there is one, so that its start and its
// last folders stay readable).
QStringList fitted(const QString& text, const QFont& font, double width, int maxLines,
                   std::optional<Span> path = std::nullopt);

// The width of the widest line as drawn.
double widest(const QStringList& lines, const QFont& font);

// The distance from one line's top to the next: the tallest line of the
// text, Japanese drawn in a fallback font included.
double lineStep(const QStringList& lines, const QFont& font);

// Draws the lines from the rectangle's top, one lineStep() apart, each
// aligned horizontally as `alignment` says. The painter's font and pen are
// used.
void draw(QPainter& p, const QRectF& rect, const QStringList& lines, Qt::Alignment alignment = Qt::AlignLeft);

}  // namespace TextWrap
}  // namespace tessary
