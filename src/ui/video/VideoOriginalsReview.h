#pragma once

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <filesystem>
#include <string>

#include "core/model/VideoOriginalOutcome.h"

class QAbstractButton;

namespace tessary {

class ElidedLabel;
class VideoComparePlayer;

// Which original the compare sheet sets beside which processed copy; two
// comparisons of the same processed file are the same item.
struct VideoComparison {
    std::filesystem::path original;
    std::filesystem::path processed;

    const std::filesystem::path& id() const { return processed; }
    bool operator==(const VideoComparison& other) const { return processed == other.processed; }
};

// The sheet that plays an original beside its processed copy: the
// original's name and a close button (also Escape) over the compare player.
class VideoCompareSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCompareSheet)

public:
    static constexpr QSize kSize{960, 620};

    VideoCompareSheet(const VideoComparison& comparison, const QString& processedTitle, QWidget* parent = nullptr);

    VideoComparePlayer* player() const { return player_; }
    ElidedLabel* nameLabel() const { return name_; }
    QAbstractButton* closeButton() const { return close_; }

private:
    VideoComparePlayer* player_ = nullptr;
    ElidedLabel* name_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

// How many originals are chosen for deletion, with keep-all and delete
// buttons; deleting is offered only when at least one is chosen.
class VideoOriginalsDecisionBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoOriginalsDecisionBar)

public:
    explicit VideoOriginalsDecisionBar(int count, QWidget* parent = nullptr);

    QString countText() const;
    QAbstractButton* keepAllButton() const { return keepAll_; }
    QAbstractButton* deleteButton() const { return delete_; }

signals:
    void keepAllRequested();
    void deleteRequested();

private:
    QLabel* count_ = nullptr;
    QAbstractButton* keepAll_ = nullptr;
    QAbstractButton* delete_ = nullptr;
};

// The short note beside a result on what became of its original; the tool
// names the text for a trashed original.
class VideoOriginalOutcomeText final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoOriginalOutcomeText)

public:
    VideoOriginalOutcomeText(VideoOriginalOutcome outcome, const std::string& trashedKey, QWidget* parent = nullptr);

    const QColor& color() const { return color_; }

private:
    QColor color_;
};

}  // namespace tessary
