/*
 * Plays one video file by letting two reader threads decode ahead into a mutex-guarded state block
 * while a main-thread timer picks the picture that is due. Every seek raises a generation number,
 * clears the queued pictures and holds the clock until a picture of that generation arrives, so
 * pictures from before the seek are not shown. The clock comes from the sound handed to the output
 * while sound is active, and otherwise from an anchor pair of media time and wall time. Code that
 * changes the rate or stops the sound has to fix that anchor first, or the position jumps. Reader
 * threads reach the player through the relay and the shared state, not through a pointer of their
 * own.
 */
#include "app/video/VideoPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/ThreadPriority.h"
#include "platform/media/PlaybackAudioReader.h"
#include "platform/media/PlaybackVideoReader.h"

namespace tessary {
namespace {

// Pictures decoded ahead of the clock: enough to ride out a slow picture,
// few enough that a 1080p queue stays small.
constexpr std::size_t kPicturesAhead = 4;
// Nice steps below the main thread for picture decoding.
constexpr int kDecoderNiceSteps = 5;
// Sound decoded ahead of the output.
constexpr double kSoundAheadSeconds = 0.5;
// Samples are interleaved 16-bit stereo, so one frame is two samples or 4 bytes. The code below
// counts in samples, frames and bytes by turns.
constexpr int kSoundChannels = 2;
// A picture is due this early, so that a tick just before its time shows it.
constexpr double kDueSlack = 0.004;
// Pictures are never made larger than this when no viewport is known.
constexpr int kDefaultBox = 1920;

// Scales by the tighter side and keeps the aspect ratio: 3840x2160 in a 1920x1920 box gives
// min(0.5, 0.89) = 0.5, so 1920x1080. It enlarges too: 640x360 in the same box gives a scale of 3.
// Each side is at least 1, so a very flat picture does not round to nothing; an empty input gives
// an empty size.
QSize fitInto(QSize natural, QSize box) {
    if (natural.isEmpty() || box.isEmpty()) return {};
    const double scale = std::min(static_cast<double>(box.width()) / natural.width(),
                                  static_cast<double>(box.height()) / natural.height());
    return {std::max(1, static_cast<int>(std::lround(natural.width() * scale))),
            std::max(1, static_cast<int>(std::lround(natural.height() * scale)))};
}

}  // namespace

// The state both reader threads and the main thread work on, guarded by one lock. All of them use
// the same condition variable, so wake-ups use notify_all and each waiter checks its own
// predicate.
struct VideoPlayer::Shared {
    struct Picture {
        std::uint64_t generation = 0;
        PlaybackPicture picture;
    };

    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;

    // Raised by each seek. A reader that sees another value after decoding than before knows that
    // its result is stale.
    std::uint64_t videoGeneration = 0;
    // A seek not yet taken up. A newer seek overwrites it, so a burst of seeks costs the reader
    // one jump to the last target, besides any already under way.
    std::optional<double> videoSeek;
    std::deque<Picture> pictures;
    bool videoEnded = false;
    int targetWidth = 0;
    int targetHeight = 0;

    std::optional<double> soundSeek;
    std::deque<PlaybackAudioBlock> blocks;
    std::size_t blockOffset = 0;  // samples of the front block already played
    // Counts whole blocks: the front block stays in the sum until its last sample has been handed
    // out.
    double soundQueued = 0;       // seconds
    bool soundEnded = false;
};

// The sound output's source: hands out the decoded sound in order and
// silence when none is ready, and notes which media time it has handed out,
// from which the sound clock is read. Main thread (the output pulls from it
// there).
class VideoPlayer::SoundFeed final : public QIODevice {
public:
    SoundFeed(std::shared_ptr<Shared> shared, int rate, QObject* parent)
        : QIODevice(parent), shared_(std::move(shared)), rate_(rate) {}

    // Has to run before the output starts to pull, since played() is bounded below by this start.
    void reset(double start) {
        start_ = start;
        handedEnd_ = start;
        started_ = false;
    }
    bool started() const { return started_; }

    // The media time playing now: the end of what was handed out, less what
    // the output still holds, advanced by the time since the hand-out.
    double played(Clock::time_point now, double latency) const {
        const double since = std::chrono::duration<double>(now - handedAt_).count();
        return std::max(start_, std::min(handedEnd_ - latency + since, handedEnd_));
    }

    // Both conditions count: the reader can reach the end of the file while decoded blocks still
    // wait to be handed out.
    bool exhausted() {
        std::lock_guard lock(shared_->lock);
        return shared_->soundEnded && shared_->blocks.empty();
    }

    bool isSequential() const override { return true; }
    // Claims 65536 bytes at all times, because readData can fill up any request with silence.
    qint64 bytesAvailable() const override { return (1 << 16) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const std::size_t frameBytes = sizeof(std::int16_t) * kSoundChannels;
        // Rounds down to whole frames: a request for 4098 bytes gives 1024 frames, or 4096 bytes,
        // so left and right cannot swap places.
        const std::size_t want = static_cast<std::size_t>(std::max<qint64>(0, maxlen)) / frameBytes;
        auto* out = reinterpret_cast<std::int16_t*>(data);
        std::size_t filled = 0;
        {
            std::lock_guard lock(shared_->lock);
            Shared& s = *shared_;
            while (filled < want && !s.blocks.empty()) {
                const PlaybackAudioBlock& b = s.blocks.front();
                const std::size_t left = b.samples.size() - s.blockOffset;
                // Counted in samples, while want and filled are frames; hence the factor of two
                // here and the division below.
                const std::size_t take = std::min(left, (want - filled) * kSoundChannels);
                std::memcpy(out + filled * kSoundChannels, b.samples.data() + s.blockOffset,
                            take * sizeof(std::int16_t));
                s.blockOffset += take;
                filled += take / kSoundChannels;
                // Worked out from the block's own time instead of summed up, so gaps between
                // blocks and rounding do not build up. With a block at 2.0 s, 9600 samples used
                // and a rate of 48000, that is 2.0 + 4800 / 48000 = 2.1 s.
                handedEnd_ = b.seconds + static_cast<double>(s.blockOffset / kSoundChannels) / rate_;
                started_ = true;
                if (s.blockOffset >= b.samples.size()) {
                    s.soundQueued -= static_cast<double>(b.samples.size() / kSoundChannels) / rate_;
                    s.blocks.pop_front();
                    s.blockOffset = 0;
                }
            }
            // Room in the queue may have been made, so the sound reader looks again at how much is
            // queued.
            if (filled > 0) s.wake.notify_all();
        }
        // Silence leaves this untouched: it carries no media time, and the clock must not take it
        // for progress.
        if (filled > 0) handedAt_ = Clock::now();
        std::memset(out + filled * kSoundChannels, 0, (want - filled) * frameBytes);
        // Reports the full length even when it is all silence, so a slow decoder does not look
        // like the end of the stream.
        return static_cast<qint64>(want * frameBytes);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<Shared> shared_;
    int rate_;
    double start_ = 0;
    double handedEnd_ = 0;
    Clock::time_point handedAt_ = Clock::now();
    bool started_ = false;
};

VideoPlayer::VideoPlayer(std::filesystem::path file, QObject* parent) : VideoPlayer(std::move(file), {}, parent) {}

VideoPlayer::VideoPlayer(std::filesystem::path file, Options options, QObject* parent)
    : MediaPlayer(parent),
      file_(std::move(file)),
      options_(options),
      shared_(std::make_shared<Shared>()),
      relay_(std::make_shared<Relay>(this)),
      frameTime_(std::numeric_limits<double>::quiet_NaN()),
      anchorWall_(Clock::now()) {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(15);
    connect(&ticker_, &QTimer::timeout, this, &VideoPlayer::tick);
    // The first picture is awaited like the picture of a seek to 0.
    awaiting_ = 0;
    ticker_.start();

    // Without a device, or with one that refuses this format, sink_ stays null: no sound thread is
    // started and the steady clock does all the timing.
    if (options_.sound) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull()) {
            QAudioFormat format;
            format.setSampleRate(device.preferredFormat().sampleRate() > 0 ? device.preferredFormat().sampleRate()
                                                                           : 48000);
            format.setChannelCount(kSoundChannels);
            format.setSampleFormat(QAudioFormat::Int16);
            if (device.isFormatSupported(format)) {
                soundRate_ = format.sampleRate();
                sink_ = new QAudioSink(device, format, this);
                feed_ = new SoundFeed(shared_, soundRate_, this);
                feed_->open(QIODevice::ReadOnly);
            }
        }
    }

    // The threads hold their own references to the state and the relay, and capture no pointer to
    // the player.
    const auto shared = shared_;
    const auto relay = relay_;
    video_ = std::jthread([shared, relay, path = file_, threads = options_.decoderThreads] {
        // The decoder's own threads inherit this: a busy decoder never takes
        // the CPU from the thread that paints.
        lowerCurrentThreadPriority(kDecoderNiceSteps);
        auto reader = PlaybackVideoReader::open(path, threads);
        VideoInfo info;
        if (reader) {
            const auto& i = reader->info();
            info = {true, i.width, i.height, i.frameInterval, i.duration};
        }
        // Posted for a file that failed to open as well, since the main thread is still waiting
        // for a first picture and has to be told.
        relay->post([info](VideoPlayer& p) { p.applyInfo(info); });
        if (!reader) return;
        // The size used until the main thread has sent a target of its own.
        const QSize fallback = fitInto(QSize(info.width, info.height), QSize(kDefaultBox, kDefaultBox));
        std::unique_lock lock(shared->lock);
        for (;;) {
            // A pending seek wakes the reader even when the queue is full or the video has ended,
            // so seeking back from the end works.
            shared->wake.wait(lock, [&] {
                return shared->stopping || shared->videoSeek ||
                       (!shared->videoEnded && shared->pictures.size() < kPicturesAhead);
            });
            if (shared->stopping) return;
            // Read under the lock before it is released for decoding, to be compared with the
            // value found afterwards.
            const std::uint64_t generation = shared->videoGeneration;
            // Takes the request out before the lock is released. A seek that arrives during
            // reader->seek is then a new request, served on the next round.
            if (auto target = std::exchange(shared->videoSeek, std::nullopt)) {
                lock.unlock();
                const bool sought = reader->seek(*target);
                lock.lock();
                // A failed seek counts as the end of the video, which lets tick() stop waiting,
                // unless a newer seek has replaced it.
                if (!sought && generation == shared->videoGeneration) shared->videoEnded = true;
                continue;
            }
            const int w = shared->targetWidth > 0 ? shared->targetWidth : fallback.width();
            const int h = shared->targetHeight > 0 ? shared->targetHeight : fallback.height();
            lock.unlock();
            auto picture = reader->next(w, h);
            lock.lock();
            // A seek came in while this picture was being decoded. Its queue has been cleared
            // already, and adding the old picture would put it in front of the new ones.
            if (generation != shared->videoGeneration || shared->videoSeek) continue;
            if (picture) {
                shared->pictures.push_back({generation, std::move(*picture)});
            } else {
                shared->videoEnded = true;
            }
        }
    });

    if (sink_ != nullptr) {
        audio_ = std::jthread([shared, relay, path = file_, rate = soundRate_] {
            auto reader = PlaybackAudioReader::open(path, rate, kSoundChannels);
            relay->post([ok = reader.has_value()](VideoPlayer& p) { p.setSoundAvailable(ok); });
            if (!reader) return;
            std::unique_lock lock(shared->lock);
            for (;;) {
                // The limit is in seconds, not blocks, and is checked before each block, so the
                // queue may run over it by part of one block.
                shared->wake.wait(lock, [&] {
                    return shared->stopping || shared->soundSeek ||
                           (!shared->soundEnded && shared->soundQueued < kSoundAheadSeconds);
                });
                if (shared->stopping) return;
                if (auto target = std::exchange(shared->soundSeek, std::nullopt)) {
                    lock.unlock();
                    const bool sought = reader->seek(*target);
                    lock.lock();
                    if (!sought && !shared->soundSeek) shared->soundEnded = true;
                    continue;
                }
                lock.unlock();
                auto block = reader->next();
                lock.lock();
                // startSound() has cleared the queue meanwhile, so this block belongs to the old
                // position and must not be counted or queued.
                if (shared->soundSeek) continue;
                if (block) {
                    shared->soundQueued += static_cast<double>(block->samples.size() / kSoundChannels) / rate;
                    shared->blocks.push_back(std::move(*block));
                } else {
                    shared->soundEnded = true;
                }
            }
        });
    }
}

VideoPlayer::~VideoPlayer() {
    // Detached before the joins, because the threads may still be posting while they wind down.
    relay_->detach();
    {
        std::lock_guard lock(shared_->lock);
        // Set under the lock, so that a reader between checking its predicate and falling asleep
        // cannot miss the notification.
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    if (video_.joinable()) video_.join();
    if (audio_.joinable()) audio_.join();
    if (sink_ != nullptr) sink_->stop();
}

// On failure the status is set before finishAwaiting(), which would otherwise set it and emit
// statusChanged a second time. That call also runs the completions of seeks made while the file
// was opening.
void VideoPlayer::applyInfo(const VideoInfo& info) {
    if (!info.ok) {
        status_ = Status::failed;
        finishAwaiting(false);
        emit statusChanged();
        return;
    }
    natural_ = QSize(info.width, info.height);
    duration_ = info.duration;
    frameInterval_ = info.frameInterval;
    sendTarget();
    // Ready once the first picture is in hand.
}

// The sound reader may be ready only after playback has begun on the steady clock. Anchoring first
// makes the sound join at the current position instead of where playback started.
void VideoPlayer::setSoundAvailable(bool available) {
    soundAvailable_ = available;
    if (available && rate_ > 0 && !awaiting_) {
        anchor();
        startSound();
    }
}

// Holds still when paused or waiting for a seek's picture. With sound it also holds until the
// first samples are handed out, then follows the feed. Otherwise it runs from the anchor: 5.0 s at
// rate 2 gives 6.0 s after half a second.
double VideoPlayer::clock() const {
    if (rate_ <= 0 || awaiting_) return anchorMedia_;
    const auto now = Clock::now();
    if (soundActive_) {
        if (!feed_->started()) return anchorMedia_;
        // The whole buffer is taken as the delay: 38400 bytes at 48000 Hz are 38400 / 192000 = 0.2
        // s.
        const double latency = static_cast<double>(sink_->bufferSize()) /
                               (static_cast<double>(soundRate_) * kSoundChannels * sizeof(std::int16_t));
        return feed_->played(now, latency);
    }
    return anchorMedia_ + rate_ * std::chrono::duration<double>(now - anchorWall_).count();
}

// Call this before changing rate_ or soundActive_: clock() reads both, and time already played
// must be counted under the old values.
void VideoPlayer::anchor() {
    anchorMedia_ = clock();
    anchorWall_ = Clock::now();
}

double VideoPlayer::currentTime() const {
    double t = std::max(0.0, clock());
    if (duration_) t = std::min(t, *duration_);
    return t;
}

void VideoPlayer::ensureTicking() {
    // About three ticks per picture, within 4 to 15 ms: 30 pictures a second give 11 ms, 60 give 5
    // ms, and 10 would give 33 but are held to 15.
    const int interval = std::clamp(static_cast<int>(frameInterval_ * 1000 / 3), 4, 15);
    if (ticker_.interval() != interval) ticker_.setInterval(interval);
    if (!ticker_.isActive()) ticker_.start();
}

void VideoPlayer::setRate(double rate) {
    // A file that cannot be shown never plays: its clock would run over nothing.
    const double r = std::isfinite(rate) && rate > 0 && status_ != Status::failed ? rate : 0;
    if (r == rate_) return;
    anchor();
    rate_ = r;
    if (r > 0) {
        ensureTicking();
        // While a seek is pending the sound stays off; finishAwaiting() starts it together with
        // the picture.
        if (!awaiting_) startSound();
    } else {
        stopSound();
    }
    emit rateChanged();
}

void VideoPlayer::seek(double seconds, std::function<void()> done) {
    // NaN, infinity and negative times become 0, and times past a known duration become the
    // duration.
    double t = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    if (duration_) t = std::min(t, *duration_);
    stopSound();
    anchorMedia_ = t;
    anchorWall_ = Clock::now();
    if (status_ == Status::failed) {
        // Queued, so that the callback runs after seek() has returned and not inside the caller's
        // own call.
        if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    {
        std::lock_guard lock(shared_->lock);
        // Generation, target and queue change under one lock, so a reader sees either all of the
        // old seek or all of the new one.
        generation_ = ++shared_->videoGeneration;
        shared_->videoSeek = t;
        shared_->pictures.clear();
        shared_->videoEnded = false;
    }
    shared_->wake.notify_all();
    awaiting_ = generation_;
    // Completions of earlier, overtaken seeks stay in the list and run when this later one is
    // resolved.
    if (done) completions_.emplace_back(generation_, std::move(done));
    ensureTicking();
}

void VideoPlayer::setMuted(bool muted) {
    if (muted == muted_) return;
    // Takes the position from the sound clock while it is still running, for the steady clock to
    // carry on from.
    anchor();
    muted_ = muted;
    if (muted) {
        stopSound();
    } else if (rate_ > 0 && !awaiting_) {
        startSound();
    }
}

QSize VideoPlayer::fittedTarget() const {
    if (natural_.isEmpty()) return {};
    if (viewport_.isEmpty()) return fitInto(natural_, QSize(kDefaultBox, kDefaultBox));
    return fitInto(natural_, viewport_);
}

void VideoPlayer::sendTarget() {
    const QSize target = fittedTarget();
    if (target.isEmpty()) return;
    bool changed = false;
    {
        std::lock_guard lock(shared_->lock);
        changed = shared_->targetWidth != target.width() || shared_->targetHeight != target.height();
        shared_->targetWidth = target.width();
        shared_->targetHeight = target.height();
    }
    // A paused picture is drawn again at the new size; a playing one gets it
    // with the next pictures.
    if (changed && !frame_.isNull() && rate_ == 0 && !awaiting_ && frame_.size() != target) {
        // Aims at the time of the picture on show rather than the clock's, so that the same
        // picture comes back at the new size.
        seek(std::isfinite(frameTime_) ? frameTime_ : anchorMedia_);
    }
}

void VideoPlayer::setViewportSize(QSize size) {
    if (size == viewport_) return;
    viewport_ = size;
    sendTarget();
}

// Begins at anchorMedia_, so the anchor must be current. Sound plays at rate 1 alone; at other
// rates this does nothing.
void VideoPlayer::startSound() {
    if (sink_ == nullptr || !soundAvailable_ || muted_ || rate_ != 1 || soundActive_) return;
    {
        std::lock_guard lock(shared_->lock);
        shared_->soundSeek = anchorMedia_;
        shared_->blocks.clear();
        shared_->blockOffset = 0;
        shared_->soundQueued = 0;
        shared_->soundEnded = false;
    }
    shared_->wake.notify_all();
    // The feed is reset before the output starts, as the output may pull from it at once.
    feed_->reset(anchorMedia_);
    sink_->start(feed_);
    soundActive_ = true;
}

// Leaves the anchor alone: callers either call anchor() first or set a new position themselves.
void VideoPlayer::stopSound() {
    if (!soundActive_) return;
    sink_->stop();
    soundActive_ = false;
}

void VideoPlayer::finishAwaiting(bool gotPicture) {
    const auto resolved = awaiting_.value_or(0);
    awaiting_.reset();
    // The clock starts from now, so the time spent waiting for the picture is not counted as
    // played.
    anchorWall_ = Clock::now();
    if (!gotPicture && frame_.isNull() && status_ != Status::failed) {
        // Not a single picture could be decoded: the file cannot be shown.
        status_ = Status::failed;
        emit statusChanged();
    }
    // Completions up to the resolved generation move to the back in the order they were added.
    // With 5 resolved, those of 3 and 5 run and one of 6 stays.
    auto due = std::stable_partition(completions_.begin(), completions_.end(),
                                     [resolved](const auto& c) { return c.first > resolved; });
    std::vector<std::function<void()>> run;
    for (auto it = due; it != completions_.end(); ++it) run.push_back(std::move(it->second));
    completions_.erase(due, completions_.end());
    if (rate_ > 0) startSound();
    // Run from a separate list, since a callback may call seek(), which adds to completions_.
    for (auto& done : run) {
        if (done) done();
    }
}

void VideoPlayer::tick() {
    const double now = clock();
    std::optional<PlaybackPicture> show;
    std::int64_t skipped = 0;
    bool ended = false;
    bool awaitedNothing = false;
    {
        std::lock_guard lock(shared_->lock);
        Shared& s = *shared_;
        if (awaiting_) {
            // Taken whatever its time: the clock is held, and this is the picture the seek asked
            // for.
            if (!s.pictures.empty() && s.pictures.front().generation == *awaiting_) {
                show = std::move(s.pictures.front().picture);
                s.pictures.pop_front();
            } else if (s.videoEnded && s.pictures.empty() && s.videoGeneration == *awaiting_ && !s.videoSeek) {
                awaitedNothing = true;
            }
        } else if (rate_ > 0) {
            // Takes every picture that is due and keeps the last. At 1.000 s, with pictures at
            // 0.933, 0.967, 1.002 and 1.033, the limit is 1.004: the one at 1.002 is shown, two
            // count as skipped and the last stays queued.
            while (!s.pictures.empty() && s.pictures.front().picture.seconds <= now + kDueSlack) {
                if (show) ++skipped;
                show = std::move(s.pictures.front().picture);
                s.pictures.pop_front();
            }
            ended = s.videoEnded && s.pictures.empty() && !s.videoSeek;
        }
        if (show) s.wake.notify_all();
    }
    dropped_ += skipped;
    if (show) {
        // QImage does not copy this buffer. The vector moves to the heap and is deleted by the
        // cleanup function once the last QImage sharing it is gone.
        auto* pixels = new std::vector<std::uint8_t>(std::move(show->pixels));
        frame_ = QImage(
            pixels->data(), show->width, show->height, show->width * 4, QImage::Format_RGB32,
            [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, pixels);
        frameTime_ = show->seconds;
        ++shown_;
        if (status_ == Status::loading) {
            status_ = Status::ready;
            emit statusChanged();
        }
        emit frameChanged();
    }
    if (awaiting_ && (show || awaitedNothing)) {
        finishAwaiting(show.has_value());
        // The first picture may have been made before the viewport was known.
        const QSize target = fittedTarget();
        if (show && rate_ == 0 && !target.isEmpty() && frame_.size() != target) seek(frameTime_);
    }
    if (soundActive_ && feed_->exhausted()) {
        // The sound ended before the picture: the steady clock takes over.
        anchor();
        stopSound();
    }
    // The rate is checked again because callbacks run above may have paused the player.
    if (ended && rate_ > 0) {
        // The last picture stays up for its own interval: one at 9.9 s with an interval of 0.1 s
        // holds until 10.0 s.
        const double end = std::isfinite(frameTime_) ? frameTime_ + frameInterval_ : now;
        if (clock() >= end) reachEnd();
    }
    // Nothing changes while paused, so the timer rests; setRate() and seek() start it again
    // through ensureTicking().
    if (rate_ == 0 && !awaiting_) ticker_.stop();
}

// Uses the known duration, or else the end of the last picture. Rate and position are settled
// before the signals go out, so a listener finds a stopped player and can seek or play again from
// its slot.
void VideoPlayer::reachEnd() {
    const double end = duration_.value_or(std::isfinite(frameTime_) ? frameTime_ + frameInterval_ : anchorMedia_);
    stopSound();
    rate_ = 0;
    anchorMedia_ = end;
    anchorWall_ = Clock::now();
    emit rateChanged();
    emit reachedEnd();
}

}  // namespace tessary

#include "moc_VideoPlayer.cpp"
