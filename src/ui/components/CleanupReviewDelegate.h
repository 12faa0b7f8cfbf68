#pragma once

#include <QFont>
#include <QStringList>
#include <QStyledItemDelegate>

#include "core/model/CleanupReviewItem.h"

namespace tessary {

// Draws one row of the cleanup review list: the name (wrapping), the path
// with the home folder as "~" (wrapping after a folder rather than inside a
// name), the action's text, and the size at the right,
// with a line under every row. Rows are painted only when they come into
// view; the height follows the wrapped texts at the list's width.
class CleanupReviewDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanupReviewDelegate)

public:
    // The item of a model row is stored under this role.
    static constexpr int ItemRole = Qt::UserRole + 1;

    explicit CleanupReviewDelegate(QObject* parent = nullptr);

    // The lines a row's path takes in `font` at `width`: broken after a
    // folder's "/", and inside a name wider than the row at a space or hyphen.
    static QStringList wrappedLines(const QString& text, const QFont& font, double width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Layout;
    Layout layout(const CleanupReviewItem& item, int width) const;
};

}  // namespace tessary

Q_DECLARE_METATYPE(tessary::CleanupReviewItem)
