#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tessary {

// Shows files in the desktop's file manager. Blocking (a D-Bus call or the
// start of an application): callers run it off the main thread. Safe from
// any thread.
namespace FileManager {

enum class RevealOutcome {
    selected,      // the file manager shows the items, selected
    folderOpened,  // only the folders holding them could be opened
    nothing,       // no file manager answered
};

// The two desktop services a reveal uses, replaceable in tests.
struct Desktop {
    // org.freedesktop.FileManager1.ShowItems with file URIs; false when no
    // file manager on the session bus took the call.
    std::function<bool(const std::vector<std::string>& uris)> showItems;
    // Opens a folder URI with the desktop's default handler.
    std::function<bool(const std::string& uri)> openFolder;
    // Starts the desktop's default application for a file URI, the URI
    // handed over as one argument (no shell).
    std::function<bool(const std::string& uri)> launch;
};

// The session bus and GIO's default handlers.
Desktop systemDesktop();

// The file URI of an absolute path, its bytes escaped.
std::string fileURI(const std::filesystem::path& path);

// Selects the items in the file manager; when none takes the call, opens
// each folder holding them (once per folder).
RevealOutcome reveal(const std::vector<std::filesystem::path>& items, const Desktop& desktop = systemDesktop());

// Opens an absolute path the way a double-click in the file manager does:
// with the application the desktop launches for it. False when the path is
// not absolute or no application took it.
bool open(const std::filesystem::path& item, const Desktop& desktop = systemDesktop());

}  // namespace FileManager
}  // namespace tessary
