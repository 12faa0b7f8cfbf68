#pragma once

#include <QString>
#include <QWidget>

#include "core/model/CleanupReview.h"
#include "ui/components/PrimaryButton.h"

class QLabel;
class QListView;
class QStandardItemModel;
class QVBoxLayout;

namespace tessary {

class SecondaryButton;

// The list a tool shows before a destructive action: every item with its
// size, location and action, the total, the tool's impact note, and back and
// confirm. It knows nothing of the tool: it never closes itself and never
// starts work, it only emits cancelled() (back, or Escape) and confirmed().
// The tool decides whether confirming is allowed; an empty review can never
// be confirmed. Main thread; holds only the values it was given.
class CleanupReviewSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanupReviewSheet)

public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 580;

    CleanupReviewSheet(CleanupReview review, QString impact, QString confirmTitle, PrimaryButton::Tint tint,
                       bool canConfirm, QWidget* parent = nullptr);

    const CleanupReview& review() const { return review_; }
    bool canConfirm() const { return canConfirm_; }
    void setCanConfirm(bool canConfirm);

    // What the tests and the screens tool look at.
    PrimaryButton* confirmButton() const { return confirm_; }
    SecondaryButton* backButton() const { return back_; }
    QString countText() const;
    QString totalText() const;
    QString totalLabelText() const;
    bool changedNoticeShown() const;
    bool videoQualityLineShown() const;
    int rowCount() const;

signals:
    void cancelled();
    void confirmed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The sheet's parts, top to bottom, each appended to the column.
    void addHeader(QVBoxLayout* column);
    void addList(QVBoxLayout* column);
    void addNotes(QVBoxLayout* column, const QString& impact);
    void addButtons(QVBoxLayout* column, const QString& confirmTitle, PrimaryButton::Tint tint);
    void refreshConfirm();

    CleanupReview review_;
    bool canConfirm_;
    QLabel* count_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QLabel* quality_ = nullptr;
    QLabel* changed_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    SecondaryButton* back_ = nullptr;
    PrimaryButton* confirm_ = nullptr;
};

}  // namespace tessary
