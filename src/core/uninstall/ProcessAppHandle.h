#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/apps/DesktopApp.h"
#include "core/support/Environment.h"
#include "core/uninstall/RunningAppHandle.h"
#include "platform/ProcessHandle.h"

namespace tessary {

// A running app on Linux: every process whose executable lies in the app
// bundle's "Contents/MacOS" folder, or that belongs to a desktop app, each
// held by a pidfd so that a quit never signals a process that reused the
// number. Quitting sends SIGTERM, forcing SIGKILL, to every process held; the
// app has ended when all of them have. Any thread.
class ProcessAppHandle final : public RunningAppHandle {
public:
    explicit ProcessAppHandle(std::vector<ProcessHandle> processes) : processes_(std::move(processes)) {}

    // The processes of the app with this bundle identifier, found through
    // /proc (`procRoot` exists for tests); none when no process of it runs.
    [[nodiscard]] static std::shared_ptr<RunningAppHandle> find(const std::string& bundleID,
                                                                const std::filesystem::path& procRoot = "/proc");

    // The processes of a desktop app (for a Flatpak, those its tool names);
    // none when no process of it runs.
    [[nodiscard]] static std::shared_ptr<RunningAppHandle> find(const DesktopApp& app, const Environment& env,
                                                                const std::filesystem::path& procRoot = "/proc");

    [[nodiscard]] bool isTerminated() const override;
    [[nodiscard]] bool terminate() override;
    [[nodiscard]] bool forceTerminate() override;

    std::size_t processCount() const { return processes_.size(); }

private:
    bool signalAll(int signal);
    std::vector<ProcessHandle> processes_;
};

}  // namespace tessary
