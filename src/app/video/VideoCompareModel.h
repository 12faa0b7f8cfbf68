#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/video/MediaPlayer.h"

namespace tessary {

// Two videos side by side under one set of controls: the right player is
// the one the controls drive and the one heard; the left one is muted and
// follows it, taking its rate and being sought to its time whenever the two
// drift more than 0.12 s apart. Following runs one pass every 0.1 s (a pass
// that seeks waits for the seek before the next) until stopFollowing().
//
// Owns both players. Main thread; the detail texts are read on the global
// thread pool and applied back on the main thread.
class VideoCompareModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCompareModel)

public:
    static constexpr double kDriftTolerance = 0.12;
    static constexpr int kStepMilliseconds = 100;

    struct Engines {
        // Main thread: a player for a file.
        std::function<std::unique_ptr<MediaPlayer>(const std::filesystem::path&)> makePlayer;
        // Pool: the one-line detail of a file.
        std::function<std::string(const std::filesystem::path&)> detail;
    };
    static Engines defaultEngines();

    VideoCompareModel(std::filesystem::path left, std::filesystem::path right, Engines engines,
                      QObject* parent = nullptr);
    VideoCompareModel(std::filesystem::path left, std::filesystem::path right, QObject* parent = nullptr);
    ~VideoCompareModel() override;

    MediaPlayer& left() { return *left_; }
    MediaPlayer& right() { return *right_; }
    const std::filesystem::path& leftURL() const { return leftURL_; }
    const std::filesystem::path& rightURL() const { return rightURL_; }
    double duration() const { return duration_; }
    const std::string& leftDetail() const { return leftDetail_; }
    const std::string& rightDetail() const { return rightDetail_; }

    // Reads the details, then the duration, then keeps the left player in
    // step until stopFollowing().
    void follow();
    void stopFollowing();
    // Pauses the left player, then the right one.
    void stop();
    // One pass of following.
    void step();
    bool following() const { return following_; }

    // Whether the follower at `left` must be sought to the leader at `right`:
    // both numeric and more than 0.12 s apart (a difference of 0.12 s that
    // decimal arithmetic renders a hair above it still counts as 0.12).
    static bool drifted(double right, double left);

signals:
    void durationChanged();
    void detailsChanged();

private:
    void loadDuration();
    void applyDuration();
    void scheduleStep();

    Engines engines_;
    std::filesystem::path leftURL_;
    std::filesystem::path rightURL_;
    std::unique_ptr<MediaPlayer> left_;
    std::unique_ptr<MediaPlayer> right_;
    double duration_ = 0;
    std::string leftDetail_;
    std::string rightDetail_;
    bool following_ = false;
    bool seeking_ = false;
    // Advanced by every start and stop, so that a pass scheduled by an
    // earlier run does nothing.
    std::uint64_t epoch_ = 0;
};

// The detail line of a video file: "1920 × 1080 · 12 MB", the picture size
// as shown (a quarter-turned video reads portrait). Only the size text when
// the file has no readable video track or a picture size that is not a
// finite whole number; empty when the size cannot be read either. Blocks on
// the disk: call it off the main thread.
std::string videoDetailText(const std::filesystem::path& file);

// The same from what was read: the file's size and the shown picture size.
std::string videoDetailText(std::optional<std::int64_t> bytes, std::optional<std::pair<double, double>> picture);

}  // namespace tessary
