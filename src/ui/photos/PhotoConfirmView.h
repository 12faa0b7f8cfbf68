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
// step of the plan the choices give (deleting steps first), named by its
// category with what is done to how many files, the files themselves (name,
// folder, size, date), what each step should free and the total, the
// recovery note, and the buttons back to the results and to run the cleanup.
// What deleting frees is known; what re-encoding frees is an estimate and is
// shown as one. Everything is computed again from the plan whenever the
// choices or the video preset change.
class PhotoConfirmView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoConfirmView)

public:
    explicit PhotoConfirmView(PhotoCleanupState& photo, QWidget* parent = nullptr);

    struct File {
        QString name;
        QString details;  // folder, size, date
    };
    struct Row {
        PhotoFindingKind kind = PhotoFindingKind::exactDuplicate;
        QString title;                   // the category
        QString count;                   // the action with its count ("Delete 4 photos")
        std::optional<QString> quality;  // only for video compression
        std::int64_t freedBytes = 0;
        bool estimated = false;  // the freed figure is a prediction
        QString freedText;
        std::vector<File> files;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QString subtitle() const;
    std::int64_t totalBytes() const { return totalBytes_; }
    QString totalText() const { return totalText_; }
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
    QString totalText_;
};

}  // namespace tessary
