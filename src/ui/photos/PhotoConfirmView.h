#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/photos/PhotoModels.h"

class QLabel;
class QVBoxLayout;

namespace tessary {

class PhotoCleanupState;
class PrimaryButton;

// The last screen before a Photos cleanup changes the library: one row per
// step of the plan the current selection gives (deleting steps first), what
// each step should free and the total, the recovery note, and the buttons
// back to the results and to run the cleanup. Everything is computed again
// from the plan whenever the selection or the video preset changes.
class PhotoConfirmView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoConfirmView)

public:
    explicit PhotoConfirmView(PhotoCleanupState& photo, QWidget* parent = nullptr);

    struct Row {
        PhotoFindingKind kind = PhotoFindingKind::exactDuplicate;
        QString title;
        QString count;
        std::optional<QString> quality;  // only for video compression
        std::int64_t freedBytes = 0;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QString subtitle() const;
    std::int64_t totalBytes() const { return totalBytes_; }
    bool runEnabled() const;

    void pressBack();
    void pressRun();

private:
    void rebuild();

    PhotoCleanupState& photo_;
    QLabel* sub_ = nullptr;
    QVBoxLayout* card_ = nullptr;
    PrimaryButton* run_ = nullptr;
    std::vector<Row> rows_;
    std::int64_t totalBytes_ = 0;
};

}  // namespace tessary
