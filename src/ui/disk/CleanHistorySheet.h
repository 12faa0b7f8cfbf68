#pragma once

#include <QWidget>
#include <optional>

#include "core/support/Uuid.h"

class QScrollArea;

namespace tessary {

class CleanHistorySection;
class CleanupHistoryState;

// The cleanup-history sheet: a bar with the way back to the whole history
// (when it was opened on one record) and the close button (also Escape),
// over the scrolling history section. Its focus can only be cleared, which
// builds the section anew. It never closes itself: closeRequested asks its
// host. Main thread.
class CleanHistorySheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanHistorySheet)

public:
    static constexpr QSize kSize{760, 560};

    CleanHistorySheet(CleanupHistoryState& history, std::optional<Uuid> recordID, QWidget* parent = nullptr);

    const std::optional<Uuid>& selectedID() const { return selectedID_; }
    CleanHistorySection* section() const { return section_; }
    QWidget* backButton() const { return back_; }
    QWidget* closeButton() const { return close_; }
    void showAll();

signals:
    void closeRequested();
    void revealRequested(const QString& path);
    void trashRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();

    CleanupHistoryState& history_;
    std::optional<Uuid> selectedID_;
    QWidget* bar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    CleanHistorySection* section_ = nullptr;
    QWidget* back_ = nullptr;
    QWidget* close_ = nullptr;
};

}  // namespace tessary
