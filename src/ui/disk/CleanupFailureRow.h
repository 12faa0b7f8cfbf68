#pragma once

#include <QWidget>

#include "core/model/CleanFailure.h"

namespace tessary {

// One item a cleanup left in place: its name, path and reason, and the
// actions that can help (show it in the file manager; the Full Disk Access
// settings for a permission failure in the home folder's app containers).
// The row only asks; its owner carries the request out. Main thread.
class CleanupFailureRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanupFailureRow)

public:
    explicit CleanupFailureRow(const CleanFailure& failure, QWidget* parent = nullptr);

    // Whether the failure offers the Full Disk Access settings.
    static bool offersFullDiskAccess(const CleanFailure& failure, const std::string& home);

    bool fdaButtonShown() const { return fda_ != nullptr; }
    QWidget* revealButton() const { return reveal_; }
    QWidget* fdaButton() const { return fda_; }

signals:
    void revealRequested(const QString& path);
    void fullDiskAccessRequested();

private:
    QWidget* reveal_ = nullptr;
    QWidget* fda_ = nullptr;
};

}  // namespace tessary
