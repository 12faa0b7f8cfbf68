#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

namespace tessary {

// One or a few lines of text cut in the middle when they do not fit, with
// the whole text as the hover tooltip: paths and progress lines. Several
// lines break where the language's rules allow (TextWrap).
class ElidedLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    ElidedLabel(const QString& text, const QFont& font, QColor color, int maxLines = 1, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // What is drawn at the current width, and its lines.
    QString shownText() const;
    QStringList shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    int maxLines_;
    // The lines last wrapped and the width they were wrapped at: a progress
    // line repaints several times a second at one width.
    mutable QStringList lines_;
    mutable int linesWidth_ = -1;
};

}  // namespace tessary
