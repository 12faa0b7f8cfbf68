#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ui/photos/BeforeAfterIllustration.h"

namespace tessary {

class FolderCleanState;
class PhotoCleanupState;

// The entry screens of the Photos section: the Photos landing (the section's
// tools as rows, with access, the last scan's figure and the crop and repair
// cards) and the Videos landing (the video slimming tool with its crop and
// repair neighbours). It keeps nothing of its own and redraws whenever the
// Photos state changes; every button calls one operation of that state or
// the folder picker. The library is a folder of the user's: the Photos
// landing names it and offers another, access is asked for by choosing that
// folder, and a folder that may not be read is explained with what to change.
class PhotoAccessView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoAccessView)

public:
    // `library`: the folder the Photos tool works on, and its change button.
    // `missingFolder`: the button of the note that the library folder does
    // not exist.
    enum class Row { photos, videos, folder, crop, repair, videoMain, back, library, missingFolder };
    struct Shown {
        std::string icon;
        std::string titleKey;
        std::string status;  // already in the language
    };

    // Asks for a folder, starting at `start`; empty when the choice was
    // cancelled.
    using FolderChooser = std::function<std::filesystem::path(QWidget* parent, const std::filesystem::path& start)>;
    static FolderChooser systemFolderChooser();

    PhotoAccessView(PhotoCleanupState& photo, FolderCleanState& folder, bool videoOnly, QWidget* parent = nullptr);
    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

    bool videoOnly() const { return videoOnly_; }
    // What a row's button shows; none for a row the variant does not have.
    std::optional<Shown> shown(Row row) const;
    bool trustNoteShown() const { return trustShown_; }
    // The explanation of a library folder that may not be read; empty
    // while none is shown.
    const QString& refusalText() const { return refusal_; }
    // The note that the library folder does not exist; empty while none is
    // shown.
    const QString& missingText() const { return missing_; }
    // Presses a row's button as a tap would.
    void press(Row row);

signals:
    // The folder row asks for a folder; the window shows the picker.
    void folderPickerRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fitHeight();
    QWidget* photosLanding();
    QWidget* videosLanding();
    QWidget* entry(Row row, const std::string& icon, const std::string& titleKey, const std::string& detailKey,
                   const std::string& status, std::optional<std::string> actionKey,
                   std::pair<std::string, std::string> authorizedPair,
                   std::optional<BeforeAfterIllustration::Kind> illustration = std::nullopt);
    QWidget* trustNote(bool centred = false);
    // `width` 0: as wide as its place.
    QWidget* refusalNote(int width = 0);
    QWidget* missingNote(int width = 0);
    QWidget* categoryPreview();
    QWidget* libraryLine();
    bool refused() const;
    bool libraryMissing() const;
    void chooseLibrary(bool videoOnly);
    std::pair<std::string, std::string> accessLook(std::pair<std::string, std::string> authorizedPair) const;
    std::string photosStatus() const;
    std::string videosStatus() const;
    void act(Row row);

    PhotoCleanupState& photo_;
    FolderCleanState& folder_;
    bool videoOnly_;
    QWidget* page_ = nullptr;
    QWidget* inner_ = nullptr;
    std::map<Row, Shown> shown_;
    std::map<Row, QWidget*> buttons_;
    bool trustShown_ = false;
    QString refusal_;
    QString missing_;
    FolderChooser chooser_ = systemFolderChooser();
};

}  // namespace tessary
