#pragma once

#include <QString>
#include <QWidget>

#include "ui/photos/PhotoReviewBars.h"

class QVBoxLayout;

namespace tessary {

class PhotoCleanupState;
struct PhotoCategoryResult;

// What the review screens of one opened category share: they find the
// category through the state's opened kind, show the lone fallback text when
// it has gone, frame their body between the header and the footer, follow
// the selection in the footer, and lead back to the results or on to the
// confirmation. A screen builds its body in rebuild() and refreshes its marks
// in refreshSelection(); both are called again whenever the state changes.
class PhotoReviewScreen : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoReviewScreen)

public:
    bool categoryShown() const { return footer_.widget != nullptr; }
    QString footerCount() const;
    QString footerSaving() const;
    QString headerSaving() const;
    bool reviewEnabled() const;

    void pressBack();
    void pressReview();

protected:
    explicit PhotoReviewScreen(PhotoCleanupState& photo, QWidget* parent = nullptr);

    virtual void rebuild() = 0;
    virtual void refreshSelection() = 0;

    // The category the state has open, if it is still there.
    const PhotoCategoryResult* openedCategory() const;
    // Drops the content; with no category shows the fallback and returns
    // none, else returns the column under a header of these texts, into
    // which the screen puts its body before calling finishContent().
    QVBoxLayout* beginContent(const PhotoCategoryResult* category, const QString& title, const QString& subtitle,
                              const QString& detailText);
    void finishContent(QVBoxLayout* column);
    // Shows what the choice saves, `bytes` (an estimate or not), in the
    // footer and the header alike: the header's figure beside a "Save" reads
    // as what the review will do, so it is never the category's whole that a
    // deselection leaves behind. A choice that frees nothing is not offered
    // as a saving: its figure reads bare and grey.
    void showFooter(const QString& count, std::int64_t bytes, bool estimate);

    PhotoCleanupState& photo_;

private:
    QWidget* content_ = nullptr;
    PhotoReviewBars::Header header_;
    PhotoReviewBars::Footer footer_;
};

}  // namespace tessary
