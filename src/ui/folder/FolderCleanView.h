#pragma once

#include <QDialog>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/folder/FolderCleanState.h"
#include "ui/folder/FolderPicker.h"

namespace tessary {

class PhotoThumbnailCache;

// The folder tool's screens: picks the one that fits the state's flow
// (scanning, results, nothing found, work in progress, the report, the
// damaged-video review), and presents the video preview and crop sheets
// over whichever is showing. The Photos section shows it while the folder
// flow is not idle; idle draws nothing. It owns the thumbnails of the
// folder's files, decoded on its own small pool. Main thread.
class FolderCleanView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderCleanView)

public:
    using CropEditorFactory = std::function<QDialog*(const std::filesystem::path&, QWidget* parent)>;

    explicit FolderCleanView(FolderCleanState& state, FolderChooser choose = standardFolderChooser(),
                             QWidget* parent = nullptr);
    ~FolderCleanView() override;

    // The crop editor on one video; by default the editor that saves a
    // cropped copy beside it.
    void setCropEditorFactory(CropEditorFactory factory) { cropEditor_ = std::move(factory); }

    // The screen shown, and its flow. A scan's screen, and a result's, takes
    // the place of the shown one a turn after the flow moves to it.
    FolderCleanFlow shownFlow() const { return shown_; }
    QWidget* screen() const { return screen_; }
    PhotoThumbnailCache& thumbnails() { return *thumbnails_; }
    QDialog* previewSheet() const { return preview_; }
    QDialog* cropSheet() const { return crop_; }

    void openPreview(const QString& path);
    void openCrop(const QString& path);

signals:
    void revealRequested(const QString& path);
    void trashRequested();

private:
    void route();
    // The screen built ahead takes the shown one's place.
    void reveal();
    QWidget* build(FolderCleanFlow flow);

    FolderCleanState& state_;
    FolderChooser choose_;
    QThreadPool pool_;
    std::unique_ptr<PhotoThumbnailCache> thumbnails_;
    CropEditorFactory cropEditor_;
    FolderCleanFlow shown_ = FolderCleanFlow::idle;
    QWidget* screen_ = nullptr;
    // Built, hidden, for the flow current now; shown a turn later.
    QWidget* pending_ = nullptr;
    FolderCleanFlow pendingFlow_ = FolderCleanFlow::idle;
    QPointer<QDialog> preview_;
    QPointer<QDialog> crop_;
};

}  // namespace tessary
