#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/apps/DesktopAppTrash.h"
#include "core/apps/RunningGuards.h"
#include "core/clean/FileCleaner.h"
#include "core/model/RunningGuard.h"
#include "core/model/ScanItem.h"
#include "core/support/Environment.h"

namespace tessary {

// What the cleaners ask of the rest of the system just before they delete:
// whether a guarded program runs, whether a launch item is still broken,
// whether a leftover or a duplicate still is what the scan saw, and how the
// simulator tool is run. Each is a plain function so that tests and the
// application state can put their own in place; standard() wires the real
// ones for an environment. Every function must be safe to call from several
// threads at once (a wave cleans up to three items in parallel).
struct CleanServices {
    Environment environment;

    // True when the item must not be deleted now: a guarded application or
    // process runs, or the check cannot tell.
    std::function<bool(const RunningGuard&)> guardActive;
    // True when the launch-item property list at the path still starts a
    // program that does not exist.
    std::function<bool(const std::string& plistPath)> launchItemBroken;
    // True when the leftover evidence of the item still holds (its app is not
    // installed again, and every path is the very object seen at scan time).
    // Without it no leftover can be re-validated and every one is refused.
    std::function<bool(const ScanItem&)> leftoverStillValid;
    // Moves the data a removed desktop app left to the Trash, while it is
    // still the file its evidence names. Such data is never deleted for
    // good; without this function it stays where it is.
    std::function<DesktopAppTrash::Outcome(const ScanItem&)> trashLeftover;
    // True when a duplicate's kept copy still exists and both files still
    // have the same content.
    std::function<bool(const ScanItem&)> duplicateStillIdentical;
    // Runs the simulator tool with the arguments after "simctl"; true only on
    // a clean exit.
    std::function<bool(const std::vector<std::string>& arguments)> runSimctl;
    // The file-system operations of the permanent removal.
    FileCleaner::Operations files;

    // The real checks for `environment`: live processes from /proc, the
    // launch-item audit (programs looked for below the system root), a full
    // SHA-256 comparison of duplicates, the leftover re-validation against a
    // fresh discovery of the installed apps (the desktop's for a desktop
    // app's data, which then goes to the user's Trash), the simulator tool
    // of the environment and the real file system.
    // `running`: what runs now, for the guard check; the machine's by default.
    static CleanServices standard(const Environment& environment,
                                  ScanEngine::RunningProbe running = ScanEngine::systemRunningProbe());
};

}  // namespace tessary
