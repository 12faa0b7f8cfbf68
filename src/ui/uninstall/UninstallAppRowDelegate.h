#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

#include "core/apps/UninstallModels.h"

namespace tessary {

// Draws one row of the installed-app list: the app's icon (a desktop app's
// theme icon, else the app symbol), its name with the version, the package
// format of a desktop app and a running badge, the last use, the size and a chevron,
// with a separator above every row but the first that starts where the title
// column starts. Rows are painted only when they come into view.
class UninstallAppRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallAppRowDelegate)

public:
    // The app of a model row is stored under this role.
    static constexpr int AppRole = Qt::UserRole + 1;
    static constexpr int kRowHeight = 56;
    // 16 padding, 36 icon, 14 spacing.
    static constexpr int kTitleStart = 66;
    static constexpr int kLastUsedWidth = 150;
    static constexpr int kSizeWidth = 100;
    static constexpr int kChevronWidth = 20;

    // `now` is read at every paint, for the relative last-use texts.
    explicit UninstallAppRowDelegate(std::function<Date()> now, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // A desktop app's theme icon at the row's size, read once per file.
    QPixmap icon(const LocalApp& app, int side, qreal ratio) const;

    std::function<Date()> now_;
    mutable QHash<QString, QPixmap> icons_;
};

}  // namespace tessary

Q_DECLARE_METATYPE(tessary::LocalApp)
