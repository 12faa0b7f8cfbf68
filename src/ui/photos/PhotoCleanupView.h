#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/support/PhotoFlow.h"

class QLabel;
class QMessageBox;
class QProgressBar;

namespace tessary {

class FolderCleanState;
class PhotoCleanupState;
class PhotoThumbnailCache;
class SecondaryButton;
class VideoCropBatchSession;

// The Photos section: decides which screen fills it (the batch crop tool,
// the repair tool, the folder cleanup, else the step of the Photos flow),
// keeps the crash reporter's media-surface tag in step with what is shown,
// and explains a refused folder pick. It holds nothing of its own: every
// change of the two states re-evaluates the choice.
class PhotoCleanupView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoCleanupView)

public:
    enum class Screen {
        videoCrop,
        videoRepair,
        folder,
        access,
        videoAccess,
        videoEmpty,
        scanning,
        empty,
        results,
        similar,
        grid,
        slim,
        videoSlim,
        confirm,
        cleaning,
        done,
    };
    // Receives the media surface; none removes the tag.
    using SurfaceSink = std::function<void(std::optional<std::string>)>;

    // The tools come first, then the folder cleanup, then the Photos step.
    static Screen screenFor(PhotoFlow flow, bool folderActive, bool cropVisible, bool repairVisible);

    PhotoCleanupView(PhotoCleanupState& photo, FolderCleanState& folder, QWidget* parent = nullptr);
    // The same with the tag going to `sink` instead of the crash reporter.
    PhotoCleanupView(PhotoCleanupState& photo, FolderCleanState& folder, SurfaceSink sink, QWidget* parent = nullptr);

    // The folder crop tool shown while the Photos state asks for it.
    void setVideoCrop(VideoCropBatchSession* crop);

    Screen screen() const { return screen_; }
    QWidget* content() const { return content_; }
    // The full-size preview over the screen, while the state holds one.
    QWidget* previewOverlay() const { return preview_; }
    std::string mediaSurface() const;
    // The section's one thumbnail cache, for the screens it shows.
    PhotoThumbnailCache& thumbnails();

signals:
    // From the folder tool's screens, for the window to carry out.
    void revealRequested(const QString& path);
    void trashRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reevaluate();
    QWidget* build(Screen screen);
    void showAlerts();
    void publishSurface();
    void followPreview();

    PhotoCleanupState& photo_;
    FolderCleanState& folder_;
    VideoCropBatchSession* crop_ = nullptr;
    SurfaceSink sink_;
    Screen screen_ = Screen::access;
    QWidget* content_ = nullptr;
    bool shown_ = false;
    std::optional<std::string> published_;
    QPointer<QMessageBox> alert_;
    QPointer<QWidget> preview_;
    // Where the keyboard was when the preview took it, to hand it back.
    QPointer<QWidget> focusBeforePreview_;
};

// The screen shown while a Photos cleanup runs, until it is done: what runs,
// a bar (with the share done while videos are compressed, counting the part
// of each video encoded so far) and the button that stops the run.
class PhotoCleaningView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoCleaningView)

public:
    explicit PhotoCleaningView(PhotoCleanupState& photo, QWidget* parent = nullptr);
    QString detailText() const;
    bool detailVisible() const;
    // The bar's share done and its text; none while a step reports no share.
    std::optional<double> barFraction() const;
    QString percentText() const;
    bool stopEnabled() const;
    void pressStop();

private:
    void refresh();

    PhotoCleanupState& photo_;
    QLabel* detail_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    SecondaryButton* stop_ = nullptr;
};

}  // namespace tessary
