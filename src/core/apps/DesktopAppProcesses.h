#pragma once

#include <filesystem>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/apps/DesktopApp.h"
#include "core/support/Environment.h"

namespace tessary {

// Which processes belong to a desktop app: read from /proc, and for Flatpaks
// from "flatpak ps". Keeps no state; any thread.
namespace DesktopAppProcesses {

using Path = std::filesystem::path;

// Whether a process belongs to the app: its executable lies in the app's
// deployment, or (AppImage) its APPIMAGE variable names the image. The
// Flatpak IDs running, from "flatpak ps", are given by the caller.
[[nodiscard]] bool isRunning(const DesktopApp& app, const std::set<std::string>& runningFlatpaks,
                             const Path& procRoot = "/proc");
// The processes of the app that run now: for a Flatpak those "flatpak ps"
// names (the sandbox and the app inside it), for the other kinds those
// isRunning finds in `procRoot`.
[[nodiscard]] std::vector<int> processIDs(const DesktopApp& app, const Environment& env, const Path& procRoot = "/proc",
                                          std::stop_token stop = {});
// The Flatpak app IDs that run now ("flatpak ps --columns=application").
[[nodiscard]] std::set<std::string> runningFlatpaks(const Environment& env, std::stop_token stop = {});

}  // namespace DesktopAppProcesses
}  // namespace tessary
