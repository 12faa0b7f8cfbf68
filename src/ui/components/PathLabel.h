#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>

#include "ui/components/TextWrap.h"

namespace tessary {

// A path, or a sentence that holds one, wrapped to the label's width: the
// sentence where its language's rules allow, the path only after a "/".
// An optional symbol (a folder) stands before the first line, on that line's
// centre however many lines follow. Its height follows its width, as a
// word-wrapping label's does.
class PathLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PathLabel)

public:
    // The whole text is the path.
    PathLabel(const QString& path, const QFont& font, QColor color, QWidget* parent = nullptr);

    // A sentence whose `path` part is a path; the whole text is a path when
    // `path` is not in it.
    void setText(const QString& text, const QString& path);
    void setText(const QString& path) { setText(path, path); }
    QString text() const { return text_; }
    void setColor(QColor color);
    void setSymbol(std::string name, double size, QColor color);
    // At most this many lines, the path cut in its middle beyond them (0:
    // as many as it needs).
    void setMaxLines(int lines);

    QStringList shownLines() const;
    // Where the symbol and the first line are drawn.
    QRectF symbolRect() const;
    QRectF firstLineRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double symbolRoom() const;
    QStringList linesFor(int width) const;
    void rewrap();

    QString text_;
    std::optional<TextWrap::Span> path_;
    QColor color_;
    std::string symbol_;
    double symbolSize_ = 0;
    QColor symbolColor_;
    int maxLines_ = 0;
    // The last wrap: layouts ask for the height at a width several times
    // in a row, and each paint for the lines.
    mutable QStringList lines_;
    mutable int linesWidth_ = -1;
};

}  // namespace tessary
