/*
 * Keeps a muted left player aligned with the right one through a chain of passes, each of which
 * arranges the next by a timer or a finished seek. follow() reads both detail texts on the pool,
 * then picks up the duration and starts the chain on the main thread. Timers, seek callbacks and
 * the start of the chain carry the epoch they were made under and give up once it has moved on.
 * The free functions at the end build the detail line from the file's size and its first real
 * video stream.
 */
#include "app/video/VideoCompareModel.h"

#include <sys/stat.h>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>
#include <cmath>

#include "app/QueuedContinuation.h"
#include "app/video/VideoPlayer.h"
#include "core/i18n/FormatBytes.h"
#include "platform/media/MediaInput.h"

namespace tessary {
namespace {

// Decimal fractions of a second are not exact in binary: 1.12 - 1.0 comes
// out a little above 0.12.
constexpr double kDriftEpsilon = 1e-9;

bool numeric(double t) { return std::isfinite(t); }

// Drops the fraction, so 1920.7 gives 1920. The range is tested before the cast because converting
// an out-of-range double to an integer is undefined; the upper bound, 2^63, is excluded since the
// largest 64-bit value is one less.
std::optional<std::int64_t> truncatedDimension(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

}  // namespace

VideoCompareModel::Engines VideoCompareModel::defaultEngines() {
    Engines e;
    e.makePlayer = [](const std::filesystem::path& file) -> std::unique_ptr<MediaPlayer> {
        return std::make_unique<VideoPlayer>(file);
    };
    e.detail = [](const std::filesystem::path& file) { return videoDetailText(file); };
    return e;
}

VideoCompareModel::VideoCompareModel(std::filesystem::path left, std::filesystem::path right, QObject* parent)
    : VideoCompareModel(std::move(left), std::move(right), defaultEngines(), parent) {}

VideoCompareModel::VideoCompareModel(std::filesystem::path left, std::filesystem::path right, Engines engines,
                                     QObject* parent)
    : QObject(parent), engines_(std::move(engines)), leftURL_(std::move(left)), rightURL_(std::move(right)) {
    left_ = engines_.makePlayer(leftURL_);
    right_ = engines_.makePlayer(rightURL_);
    // Both players are used without a null check from here on, so makePlayer has to return one for
    // each file.
    left_->setMuted(true);
}

VideoCompareModel::~VideoCompareModel() = default;

bool VideoCompareModel::drifted(double right, double left) {
    // Times of 1.12 and 1.0 count as in step, 1.2 and 1.0 do not. A NaN time on either side gives
    // false, so no seek is made towards an unknown position.
    return numeric(right) && numeric(left) && std::abs(right - left) > kDriftTolerance + kDriftEpsilon;
}

void VideoCompareModel::follow() {
    const std::uint64_t epoch = ++epoch_;
    following_ = true;
    // A seek begun in an earlier run returns on its stale epoch without clearing this flag, and
    // while it stays set step() does nothing.
    seeking_ = false;
    auto detail = engines_.detail;
    runQueued(
        QThreadPool::globalInstance(), this,
        [detail, l = leftURL_, r = rightURL_] {
            return std::pair{detail(l), detail(r)};
        },
        [this, epoch](std::pair<std::string, std::string> texts) {
            leftDetail_ = std::move(texts.first);
            rightDetail_ = std::move(texts.second);
            emit detailsChanged();
            // The texts are kept even when following has stopped meanwhile, because the two paths
            // never change; only the duration and the passes belong to the run.
            if (epoch != epoch_) return;
            loadDuration();
            step();
        },
        [](const std::string&) { return std::pair<std::string, std::string>(); });
}

void VideoCompareModel::loadDuration() {
    // Applied at once in case the player is already ready, then again on every status change. The
    // unique connection keeps repeated follow() calls from stacking up slots.
    applyDuration();
    connect(right_.get(), &MediaPlayer::statusChanged, this, &VideoCompareModel::applyDuration, Qt::UniqueConnection);
}

void VideoCompareModel::applyDuration() {
    const auto d = right_->duration();
    if (right_->status() == MediaPlayer::Status::ready && d && std::isfinite(*d) && *d > 0 && *d != duration_) {
        duration_ = *d;
        emit durationChanged();
    }
}

// Leaves both players' rates alone; pausing them is up to stop().
void VideoCompareModel::stopFollowing() {
    ++epoch_;
    following_ = false;
    seeking_ = false;
}

void VideoCompareModel::stop() {
    left_->pause();
    right_->pause();
}

void VideoCompareModel::scheduleStep() {
    QTimer::singleShot(kStepMilliseconds, this, [this, epoch = epoch_] {
        // After a stop and restart within 100 ms, following_ is true again, so only the epoch
        // keeps the old timer from running a second chain beside the new one.
        if (epoch == epoch_ && following_) step();
    });
}

void VideoCompareModel::step() {
    if (!following_ || seeking_) return;
    const double rightRate = right_->rate();
    const double leftRate = left_->rate();
    if (!(rightRate == leftRate)) left_->setRate(rightRate);
    const double rightTime = right_->currentTime();
    const double leftTime = left_->currentTime();
    if (drifted(rightTime, leftTime)) {
        // Set before seek() so that a player which calls back immediately finds the flag to clear;
        // set afterwards, it would stay on and block later passes. The callback schedules the next
        // pass, hence the return without a timer.
        seeking_ = true;
        left_->seek(rightTime, [this, epoch = epoch_] {
            if (epoch != epoch_) return;
            seeking_ = false;
            scheduleStep();
        });
        return;
    }
    scheduleStep();
}

std::string videoDetailText(std::optional<std::int64_t> bytes, std::optional<std::pair<double, double>> picture) {
    const std::string size = bytes ? formatBytes(*bytes) : std::string();
    if (!picture) return size;
    const auto w = truncatedDimension(picture->first);
    const auto h = truncatedDimension(picture->second);
    if (!w || !h) return size;
    return std::to_string(std::abs(*w)) + " \u00D7 " + std::to_string(std::abs(*h)) + " \u00B7 " + size;
}

std::string videoDetailText(const std::filesystem::path& file) {
    std::optional<std::int64_t> bytes;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes = static_cast<std::int64_t>(st.st_size);
    std::optional<std::pair<double, double>> picture;
    if (auto input = MediaInput::open(file)) {
        for (const auto& s : input->streams()) {
            if (s.kind != MediaKind::video || s.isAttachedPicture) continue;
            // A 1920 by 1080 stream turned by 90 or 270 degrees is shown as 1080 by 1920.
            const bool quarter = s.rotationDegrees == 90 || s.rotationDegrees == 270;
            picture =
                quarter ? std::pair<double, double>(s.height, s.width) : std::pair<double, double>(s.width, s.height);
            break;
        }
    }
    return videoDetailText(bytes, picture);
}

}  // namespace tessary

#include "moc_VideoCompareModel.cpp"
