#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>

#include "app/video/VideoCompareModel.h"

class QLabel;

namespace tessary {

class VideoPlaybackControls;
class VideoPlayerSurface;

// Two videos side by side, each pane titled with its detail line, under one
// control strip that drives the right-hand player; the left one follows it
// muted. Following runs while the view is on screen; leaving the screen
// pauses both players.
class VideoComparePlayer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoComparePlayer)

public:
    VideoComparePlayer(const std::filesystem::path& left, const std::filesystem::path& right, const QString& leftTitle,
                       const QString& rightTitle, QWidget* parent = nullptr);
    VideoComparePlayer(std::unique_ptr<VideoCompareModel> model, const QString& leftTitle, const QString& rightTitle,
                       QWidget* parent = nullptr);
    ~VideoComparePlayer() override;

    VideoCompareModel& model() { return *model_; }
    VideoPlaybackControls* controls() const { return controls_; }
    QString leftDetailText() const;
    QString rightDetailText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* pane(const QString& title, MediaPlayer& player, QLabel*& detail);

    std::unique_ptr<VideoCompareModel> model_;
    QLabel* leftDetail_ = nullptr;
    QLabel* rightDetail_ = nullptr;
    VideoPlaybackControls* controls_ = nullptr;
};

}  // namespace tessary
