#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

namespace tessary {

class VideoCropBatchSession;
class VideoRepairSession;

// The folder panels of the repair and folder crop tools, which their
// sessions leave to the screens: the folder to work on and, for the repair,
// the folder for copies whose own folder is read-only.
namespace VideoToolPanels {

struct Request {
    QString title;
    // Shown above the list (the destination panel's explanation).
    QString message;
    bool canCreateFolders = false;
};
// Asks for one folder; none when dismissed.
using Chooser = std::function<std::optional<std::filesystem::path>(const Request&)>;

// The desktop's standard folder dialog over the active window.
Chooser standardChooser();

// Gives the sessions their panels through `chooser`.
void install(VideoRepairSession& repair, VideoCropBatchSession* crop, Chooser chooser = standardChooser());

}  // namespace VideoToolPanels
}  // namespace tessary
