#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <functional>
#include <optional>

namespace tessary {

// A player of one video as the video views drive it: a rate (0 paused, 1
// normal speed), a current time, seeks that land exactly where asked, and
// the picture in hand for a surface to paint. The caller creates and owns
// it; views only hold a pointer and never start playback on their own.
// Lives on the main thread. VideoPlayer is the real one; tests drive the
// views with fakes.
class MediaPlayer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPlayer)

public:
    enum class Status { loading, ready, failed };

    explicit MediaPlayer(QObject* parent = nullptr) : QObject(parent) {}
    ~MediaPlayer() override;

    virtual Status status() const = 0;
    // Seconds; none until the file is read or when it does not say.
    virtual std::optional<double> duration() const = 0;

    virtual double rate() const = 0;
    // 0 pauses; any other finite positive value plays at that speed.
    virtual void setRate(double rate) = 0;
    void play() { setRate(1); }
    void pause() { setRate(0); }

    // Seconds from the start; may be NaN when the player cannot tell.
    virtual double currentTime() const = 0;
    // Moves to `seconds` with no tolerance either way; `done` runs on the
    // main thread once the picture at that time is in hand (or the seek was
    // replaced by a later one).
    virtual void seek(double seconds, std::function<void()> done = {}) = 0;

    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;

    // The picture to paint now, already scaled to fit the viewport; null
    // before the first one.
    virtual QImage frame() const { return {}; }
    // The upright picture size of the video; empty when unknown.
    virtual QSize naturalSize() const { return {}; }
    // The size (device pixels) of the area the picture is painted in, so
    // that pictures are scaled once, off the main thread.
    virtual void setViewportSize(QSize) {}

signals:
    void statusChanged();
    void rateChanged();
    void frameChanged();
    // Playback stopped by itself at the end of the video.
    void reachedEnd();
};

}  // namespace tessary
