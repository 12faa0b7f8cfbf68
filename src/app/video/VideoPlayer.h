#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainThreadRelay.h"
#include "app/video/MediaPlayer.h"

class QAudioSink;

namespace tessary {

// The player of one video file: pictures decoded with exact seeks and scaled
// once to the viewport on a reader thread, sound decoded and resampled on a
// second one and played through Qt Multimedia's default audio output. The
// sound is the clock while it plays (at normal speed, not muted, with an
// output device); otherwise a steady clock runs from the last position. The
// main thread only picks the picture due at the clock's time.
//
// Created and owned by the view's caller, on the main thread; the reader
// threads stop and are joined when it is destroyed. The file is opened on the
// reader thread, so creation never waits on the disk. Playback stops by
// itself at the end of the video (rate 0, time at the end).
class VideoPlayer final : public MediaPlayer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPlayer)

public:
    struct Options {
        // false: no audio output at all (the follower of a comparison is
        // muted instead, so that it can be unmuted).
        bool sound = true;
        int decoderThreads = 2;
    };

    explicit VideoPlayer(std::filesystem::path file, QObject* parent = nullptr);
    VideoPlayer(std::filesystem::path file, Options options, QObject* parent = nullptr);
    ~VideoPlayer() override;

    const std::filesystem::path& file() const { return file_; }

    Status status() const override { return status_; }
    std::optional<double> duration() const override { return duration_; }
    double rate() const override { return rate_; }
    void setRate(double rate) override;
    double currentTime() const override;
    void seek(double seconds, std::function<void()> done = {}) override;
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override;
    QImage frame() const override { return frame_; }
    QSize naturalSize() const override { return natural_; }
    void setViewportSize(QSize size) override;

    // The time of the picture in hand (seconds); NaN before the first.
    double frameTime() const { return frameTime_; }
    // Pictures that were decoded but passed over because their time had gone
    // by while playing; for the benchmark.
    std::int64_t droppedFrames() const { return dropped_; }
    std::int64_t shownFrames() const { return shown_; }

private:
    struct Shared;
    class SoundFeed;
    struct VideoInfo {
        bool ok = false;
        int width = 0;
        int height = 0;
        double frameInterval = 1 / 30.0;
        std::optional<double> duration;
    };
    using Relay = MainThreadRelay<VideoPlayer>;
    using Clock = std::chrono::steady_clock;

    void applyInfo(const VideoInfo& info);
    void setSoundAvailable(bool available);
    double clock() const;
    void anchor();
    void tick();
    void ensureTicking();
    void finishAwaiting(bool gotPicture);
    void reachEnd();
    void startSound();
    void stopSound();
    QSize fittedTarget() const;
    void sendTarget();

    std::filesystem::path file_;
    Options options_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Relay> relay_;
    Status status_ = Status::loading;
    std::optional<double> duration_;
    QSize natural_;
    QSize viewport_;
    double frameInterval_ = 1 / 30.0;
    QImage frame_;
    double frameTime_;
    double rate_ = 0;
    bool muted_ = false;
    double anchorMedia_ = 0;
    Clock::time_point anchorWall_;
    // The seek whose first picture is awaited; the clock holds meanwhile.
    std::optional<std::uint64_t> awaiting_;
    std::uint64_t generation_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> completions_;
    bool soundAvailable_ = false;
    bool soundActive_ = false;
    QAudioSink* sink_ = nullptr;
    SoundFeed* feed_ = nullptr;
    int soundRate_ = 48000;
    std::int64_t dropped_ = 0;
    std::int64_t shown_ = 0;
    QTimer ticker_;
    std::jthread video_;
    std::jthread audio_;
};

}  // namespace tessary
