#pragma once

#include <QObject>
#include <QThreadPool>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/MainThreadRelay.h"
#include "app/crop/VideoCropBatchSession.h"
#include "core/crop/VideoBlackBarDetector.h"
#include "core/crop/VideoCropInsets.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/support/Uuid.h"

namespace tessary {

// The crop of one video without its editor: analyses the video for black
// bars, holds the edges the user adjusts, writes a checked cropped copy
// beside the source and, when asked, trashes the source and puts the copy in
// its place.
//
// Owned by the crop editor for as long as it is shown; lives on the main
// thread and is only touched there. The analysis, the export and the check of
// the copy run on the given pool and come back as queued continuations.
// cancelExport() and close() request a stop through the session's stop
// sources, which the detector, the exporter and the check poll; a stopped
// analysis changes nothing, a stopped export ends without an error text.
// The editor's player and its preview of the crop belong to the screen: the
// session only says when the video is ready to be shown (prepared()) and
// which part of it the crop keeps (outputRect()).
class VideoCropSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropSession)

public:
    // Analyzer, exporter and validator run on the pool; the others on the
    // main thread.
    struct Engines {
        VideoCropBatchSession::Analyzer analyzer;
        VideoCropBatchSession::Exporter exporter;
        VideoCropBatchSession::Validator replacementValidator;
        VideoCropBatchSession::Trasher trasher;
        VideoCropBatchSession::Tracker track;
    };
    // The detector, the exporter, the folder cleanup's check, the user's
    // Trash and the shared usage-event tracker.
    static Engines defaultEngines();

    VideoCropSession(QThreadPool& pool, std::filesystem::path url, Engines engines, QObject* parent = nullptr);
    // For a video already analysed (a candidate of the folder crop): no
    // detection runs.
    VideoCropSession(QThreadPool& pool, std::filesystem::path url, VideoCropAnalysis analysis, VideoCropInsets insets,
                     Engines engines, QObject* parent = nullptr);
    ~VideoCropSession() override;

    Engines engines;

    const std::filesystem::path& url() const { return url_; }
    const std::optional<VideoCropAnalysis>& analysis() const { return analysis_; }
    const VideoCropInsets& insets() const { return insets_; }
    bool showsCrop() const { return showsCrop_; }
    // The video can be shown: the analysis is there and the session is open.
    bool prepared() const { return prepared_; }
    bool preparing() const { return preparing_; }
    bool exporting() const { return exporting_; }
    double progress() const { return progress_; }
    // The failure's text in the language shown now: the failure is kept, not
    // its text, so a language switch reaches a failure already shown.
    std::optional<std::string> error() const;
    const std::optional<std::filesystem::path>& exportedURL() const { return exportedURL_; }
    const std::optional<bool>& originalTrashed() const { return originalTrashed_; }
    // Why the original could not give way to the copy, in the language shown
    // now; none unless `originalTrashed` is false. Apart from `error`, which
    // tells of the crop itself: the copy stands.
    std::optional<std::string> replacementError() const;

    // What the crop keeps of the shown picture; none without an analysis or
    // for unusable insets.
    std::optional<VideoCropRect> outputRect() const;
    // Not preparing or exporting, nothing exported yet, and insets that crop
    // something usable.
    bool canExport() const;

    void setInsets(const VideoCropInsets& insets);
    void setShowsCrop(bool shows);

    // Analyses the video unless an analysis was given; once.
    void prepare();
    // Exports to the first free "-cropped" name beside the source.
    void chooseDestination();
    void startExport(const std::filesystem::path& destination);
    void cancelExport();
    // Trashes the source and puts the copy in its place; once, after an
    // export.
    void removeOriginal();
    // Stops the analysis and the export; the editor is going away.
    void close();

signals:
    void analysisChanged();
    void insetsChanged();
    void showsCropChanged();
    // preparing, prepared
    void preparingChanged();
    // exporting, progress
    void exportingChanged();
    void progressChanged();
    void errorChanged();
    // exportedURL, originalTrashed
    void exportedChanged();

private:
    using Relay = MainThreadRelay<VideoCropSession>;
    struct Checked {
        VideoFileSnapshot source;
        VideoFileSnapshot output;
    };

    void setError(std::optional<VideoCropError> error);
    void validate(const std::filesystem::path& destination, const VideoFileSnapshot& sourceSnapshot,
                  const VideoFileSnapshot& outputSnapshot);
    void finishExport(std::optional<VideoCropError> failure);
    void applyProgress(const Uuid& work, double value);
    void track(AnalyticsEvent event, AnalyticsParameters parameters);

    QThreadPool& pool_;
    std::shared_ptr<Relay> relay_;
    std::stop_source prepareStop_;
    std::stop_source exportStop_;
    std::filesystem::path url_;

    std::optional<VideoCropAnalysis> analysis_;
    VideoCropInsets insets_;
    bool showsCrop_ = false;
    bool prepared_ = false;
    bool prepareStarted_ = false;
    bool closed_ = false;
    bool preparing_ = true;
    bool exporting_ = false;
    double progress_ = 0;
    std::optional<VideoCropError> error_;
    std::optional<std::filesystem::path> exportedURL_;
    std::optional<bool> originalTrashed_;
    std::optional<VideoCropError> replacementFailure_;
    std::optional<Checked> checked_;
    Uuid exportWork_ = Uuid::random();
};

}  // namespace tessary
