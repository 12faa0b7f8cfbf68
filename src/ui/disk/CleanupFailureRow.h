#pragma once

#include <QWidget>
#include <filesystem>
#include <string>

#include "core/model/CleanFailure.h"

class QLabel;

namespace tessary {

// One item a cleanup left in place: its name, path and reason, what the user
// can do about a permission failure (the folder whose permissions refuse the
// move), and the action that helps (show it in the file manager). The row
// only asks; its owner carries the request out. Main thread.
class CleanupFailureRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanupFailureRow)

public:
    explicit CleanupFailureRow(const CleanFailure& failure, QWidget* parent = nullptr);

    // The folder a permission failure names: the item's parent, with the
    // home folder as "~".
    static std::string permissionFolder(const CleanFailure& failure, const std::filesystem::path& home);

    QWidget* revealButton() const { return reveal_; }
    // The permission failure's advice; none for other reasons.
    QLabel* permissionHint() const { return hint_; }

signals:
    void revealRequested(const QString& path);

private:
    QWidget* reveal_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace tessary
