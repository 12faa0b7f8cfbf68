#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "core/model/CleanupOutcomeState.h"

namespace tessary {

class PhotoCleanupState;

// The last screen of a Photos cleanup: the outcome of the run, what it freed,
// processed and failed, the way to the library, a new scan or the way back
// to the Photos landing. It shows the state's result as it stands; an absent
// result reads as a run that did nothing.
class PhotoDoneView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoDoneView)

public:
    // Opens the library folder the user chose where the user browses it; by
    // default in the desktop's file manager.
    using LibraryOpener = std::function<void(const std::filesystem::path& folder)>;

    explicit PhotoDoneView(PhotoCleanupState& photo, LibraryOpener openLibrary = {}, QWidget* parent = nullptr);

    struct Shown {
        CleanupOutcomeState outcome = CleanupOutcomeState::empty;
        QString title;
        std::vector<std::pair<QString, QString>> metrics;  // value, label
        bool recoveryNote = false;
        QStringList failures;  // "name — why", one a failed file
    };
    const Shown& shown() const { return shown_; }

    void pressBack();
    void pressOpenLibrary();
    void pressRescan();
    void pressDone();

private:
    void rebuild();

    PhotoCleanupState& photo_;
    LibraryOpener openLibrary_;
    QWidget* content_ = nullptr;
    Shown shown_;
};

}  // namespace tessary
