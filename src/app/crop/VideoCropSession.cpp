/*
 * Carries one video from black bar analysis to a checked cropped copy and then to the swap with
 * its original. prepare() fills the analysis and insets that canExport() depends on. startExport()
 * records the source's state and runs the exporter on the pool, and its continuation passes the
 * copy to validate(). Only a copy that passes sets exportedURL_ and checked_, without which
 * removeOriginal() does nothing. Pool tasks work on captured copies of engine, paths and stop
 * token, while the session's fields change in continuations. Success, failure and cancellation of
 * an export all end in finishExport().
 */
#include "app/crop/VideoCropSession.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <system_error>

#include "app/QueuedContinuation.h"
#include "core/crop/VideoCropDestination.h"
#include "core/media/VideoOriginalReplacement.h"

namespace tessary {
namespace fs = std::filesystem;

namespace {

using Kind = VideoCropError::Kind;
using Exported = std::expected<void, VideoCropError>;

}  // namespace

VideoCropSession::Engines VideoCropSession::defaultEngines() {
    // The folder crop's engines are reused, so a single video and a batch go through the same
    // functions.
    auto batch = VideoCropBatchSession::defaultEngines();
    return {std::move(batch.analyzer), std::move(batch.exporter), std::move(batch.replacementValidator),
            std::move(batch.trasher), std::move(batch.track)};
}

VideoCropSession::VideoCropSession(QThreadPool& pool, fs::path url, Engines engines, QObject* parent)
    : QObject(parent),
      engines(std::move(engines)),
      pool_(pool),
      relay_(std::make_shared<Relay>(this)),
      url_(std::move(url)) {}

VideoCropSession::VideoCropSession(QThreadPool& pool, fs::path url, VideoCropAnalysis analysis, VideoCropInsets insets,
                                   Engines engines, QObject* parent)
    : VideoCropSession(pool, std::move(url), std::move(engines), parent) {
    analysis_ = std::move(analysis);
    insets_ = insets;
    // preparing_ starts out true and prepare() does not clear it for a given analysis, so
    // canExport() would refuse for good without this line.
    preparing_ = false;
}

VideoCropSession::~VideoCropSession() {
    // The exporter's progress callback holds its own share of the relay and can outlive the
    // session, so the link back is cut first.
    relay_->detach();
    prepareStop_.request_stop();
    exportStop_.request_stop();
}

std::optional<VideoCropRect> VideoCropSession::outputRect() const {
    if (!analysis_) return std::nullopt;
    return insets_.rect(analysis_->displaySize);
}

bool VideoCropSession::canExport() const {
    // A finished copy blocks a second export, while a failed or cancelled one leaves exportedURL_
    // empty and can be tried again.
    return !preparing_ && !exporting_ && !exportedURL_ && insets_.hasCrop() && outputRect().has_value();
}

void VideoCropSession::setInsets(const VideoCropInsets& insets) {
    // An equal value emits nothing, so a control that writes back what it was just told ends the
    // exchange here.
    if (insets == insets_) return;
    insets_ = insets;
    emit insetsChanged();
}

void VideoCropSession::setShowsCrop(bool shows) {
    if (shows == showsCrop_) return;
    showsCrop_ = shows;
    emit showsCropChanged();
}

std::optional<std::string> VideoCropSession::error() const {
    if (!error_) return std::nullopt;
    return error_->message();
}

std::optional<std::string> VideoCropSession::replacementError() const {
    if (!replacementFailure_) return std::nullopt;
    return replacementFailure_->message();
}

void VideoCropSession::setError(std::optional<VideoCropError> error) {
    if (error == error_) return;
    error_ = std::move(error);
    emit errorChanged();
}

void VideoCropSession::track(AnalyticsEvent event, AnalyticsParameters parameters) {
    if (engines.track) engines.track(event, std::move(parameters));
}

void VideoCropSession::prepare() {
    // prepareStarted_ is never reset, so a second call does nothing even after a failed analysis.
    if (prepared_ || prepareStarted_ || closed_) return;
    prepareStarted_ = true;
    if (analysis_) {
        prepared_ = true;
        emit preparingChanged();
        return;
    }
    const std::stop_token stop = prepareStop_.get_token();
    runQueued(
        &pool_, this,
        [analyzer = engines.analyzer, file = url_, stop] {
            using Analysed = std::expected<VideoCropAnalysis, VideoCropError>;
            // An engine that was not set becomes an ordinary failure and takes the same path as
            // one the analyzer reports.
            if (!analyzer) return Analysed(std::unexpected(VideoCropError::of(Kind::unsupported)));
            return analyzer(file, stop);
        },
        [this, stop](std::expected<VideoCropAnalysis, VideoCropError> found) {
            // A stopped preparation leaves everything as it was.
            if (stop.stop_requested() || (!found && found.error().isCancelled())) return;
            if (!found) {
                // prepared_ stays false here and there is no analysis, so outputRect() is empty
                // and canExport() keeps refusing.
                setError(found.error());
                preparing_ = false;
                emit preparingChanged();
                return;
            }
            analysis_ = std::move(*found);
            // Without a suggestion the insets go back to their defaults; either way, insets set
            // while the analysis ran are replaced.
            insets_ = analysis_->suggestion.value_or(VideoCropInsets{});
            prepared_ = true;
            preparing_ = false;
            // The signals wait until all fields are set, so a slot on the first one already reads
            // the final state.
            emit analysisChanged();
            emit insetsChanged();
            emit preparingChanged();
        },
        [](std::string reason) {
            return std::expected<VideoCropAnalysis, VideoCropError>(
                std::unexpected(VideoCropError::interruption(std::move(reason))));
        });
}

void VideoCropSession::chooseDestination() {
    // Checked before a free name is looked up; startExport() checks again because it can also be
    // called directly.
    if (!canExport()) return;
    startExport(VideoCropDestination::available(url_, url_.parent_path()));
}

void VideoCropSession::startExport(const fs::path& destination) {
    if (!canExport()) return;
    // The export works on this copy, so edges moved while it runs do not affect it.
    const VideoCropInsets insets = insets_;
    setError(std::nullopt);
    exportedURL_.reset();
    originalTrashed_.reset();
    replacementFailure_.reset();
    checked_.reset();
    // Set before the signals below, so a slot that calls startExport() again is turned away by
    // canExport().
    exporting_ = true;
    progress_ = 0;
    exportWork_ = Uuid::random();
    const Uuid work = exportWork_;
    // A stop source cannot be rearmed after a request, so without a new one an export following a
    // cancelled one would start out stopped.
    exportStop_ = std::stop_source();
    const std::stop_token stop = exportStop_.get_token();
    emit exportedChanged();
    emit exportingChanged();
    emit progressChanged();
    track(AnalyticsEvent::videoCropStarted, {});

    // Taken before the exporter reads the file, so validate() can notice a source that changed at
    // any point during the export or the check.
    const auto sourceSnapshot = VideoFileSnapshot::capture(url_);
    if (!sourceSnapshot) {
        finishExport(VideoCropError::of(Kind::sourceChanged));
        return;
    }
    runQueued(
        &pool_, this,
        [exporter = engines.exporter, source = url_, destination, insets, relay = relay_, work, stop]() -> Exported {
            if (!exporter) return std::unexpected(VideoCropError::of(Kind::unsupported));
            return exporter(
                source, destination, insets,
                [relay, work](double value) {
                    // Progress arrives on a pool thread and is handed over with the run's id, by
                    // which applyProgress() recognises a late report.
                    relay->post([work, value](VideoCropSession& s) { s.applyProgress(work, value); });
                },
                stop);
        },
        [this, destination, source = *sourceSnapshot](Exported exported) {
            if (!exported) {
                finishExport(exported.error());
                return;
            }
            // The copy's state is recorded before the check starts; a destination that cannot be
            // captured counts as a failed export.
            const auto written = VideoFileSnapshot::capture(destination);
            if (!written) {
                finishExport(VideoCropError::of(Kind::validation));
                return;
            }
            validate(destination, source, *written);
        },
        [](std::string reason) { return Exported(std::unexpected(VideoCropError::interruption(std::move(reason)))); });
}

void VideoCropSession::validate(const fs::path& destination, const VideoFileSnapshot& sourceSnapshot,
                                const VideoFileSnapshot& outputSnapshot) {
    // The check shares the export's stop source, so cancelExport() reaches it too, and exporting_
    // stays true until it ends.
    const std::stop_token stop = exportStop_.get_token();
    runQueued(
        &pool_, this,
        [validator = engines.replacementValidator, source = url_, destination, stop] {
            return validator && validator(source, destination, stop);
        },
        [this, destination, sourceSnapshot, outputSnapshot, stop](bool valid) {
            // The verdict counts only if both files are still as recorded, since either could
            // change while the validator ran. The stop token is not consulted here, so a cancel
            // that comes too late keeps the finished copy.
            if (valid && VideoFileSnapshot::capture(url_) == sourceSnapshot &&
                VideoFileSnapshot::capture(destination) == outputSnapshot) {
                checked_ = Checked{sourceSnapshot, outputSnapshot};
                exportedURL_ = destination;
                emit exportedChanged();
                finishExport(std::nullopt);
                return;
            }
            // A copy someone changed after it was written is not ours to delete.
            if (VideoFileSnapshot::capture(destination) == outputSnapshot) {
                // The error code overload keeps a failed removal from throwing; the export is
                // reported as failed or cancelled regardless.
                std::error_code ignored;
                fs::remove(destination, ignored);
            }
            finishExport(VideoCropError::of(stop.stop_requested() ? Kind::cancelled : Kind::validation));
        },
        // A check that could not finish is a failed check.
        [](const std::string&) { return false; });
}

// A cancelled run is only tracked as such and sets no error, while other failures are kept for
// error().
void VideoCropSession::finishExport(std::optional<VideoCropError> failure) {
    std::string result = "success";
    if (failure && failure->isCancelled()) {
        result = "cancelled";
    } else if (failure) {
        result = "failed";
        setError(*failure);
    }
    track(AnalyticsEvent::videoCropCompleted, {{"result", result}});
    // Replacing the id makes progress reports still queued from this run stale.
    exportWork_ = Uuid::random();
    exporting_ = false;
    emit exportingChanged();
}

void VideoCropSession::applyProgress(const Uuid& work, double value) {
    if (!exporting_ || work != exportWork_) return;
    // Progress never goes back or above 1: at 0.6, a report of 0.4 leaves 0.6 and emits nothing,
    // and 1.3 becomes 1.0.
    const double next = std::max(progress_, std::min(value, 1.0));
    if (next == progress_) return;
    progress_ = next;
    emit progressChanged();
}

void VideoCropSession::cancelExport() {
    // This only asks for the stop; exporting_ falls once the running step returns and its
    // continuation calls finishExport().
    if (exporting_) exportStop_.request_stop();
}

void VideoCropSession::removeOriginal() {
    // originalTrashed_ is tested for holding a value, not for being true, so a failed attempt,
    // stored as false, also rules out another.
    if (originalTrashed_ || !exportedURL_ || !checked_) return;
    auto replaced =
        VideoOriginalReplacement::replace(url_, checked_->source, *exportedURL_, checked_->output, engines.trasher);
    if (replaced) {
        // The copy has moved, so exportedURL_ follows it to the path it has now.
        exportedURL_ = *replaced;
        originalTrashed_ = true;
    } else {
        originalTrashed_ = false;
        const auto& failure = replaced.error();
        // Only a trash failure that carries its own error shows that error; the other cases are
        // reported as a changed source.
        replacementFailure_ = failure.kind == VideoOriginalReplacement::Failure::Kind::trashFailed && failure.error
                                  ? VideoCropError::failure(*failure.error)
                                  : VideoCropError::of(VideoCropError::Kind::sourceChanged);
    }
    emit exportedChanged();
}

void VideoCropSession::close() {
    closed_ = true;
    prepareStop_.request_stop();
    exportStop_.request_stop();
    // Only an open session has something to withdraw, so a repeated close() emits nothing.
    if (prepared_) {
        prepared_ = false;
        emit preparingChanged();
    }
}

}  // namespace tessary

#include "moc_VideoCropSession.cpp"
