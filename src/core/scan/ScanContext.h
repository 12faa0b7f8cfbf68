#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/apps/RunningGuards.h"
#include "core/rules/FullDiskAccess.h"
#include "core/rules/RulePack.h"
#include "core/rules/SystemLocations.h"
#include "core/support/Environment.h"
#include "core/support/SystemLog.h"
#include "platform/Error.h"
#include "platform/RecordedWalks.h"

namespace tessary::ScanEngine {

// A progress line for the user, already localized. Called from the stages'
// worker threads, possibly several at once and out of order.
using Progress = std::function<void(const std::string&)>;

// Everything a scan stage reads besides the disk: the roots it works below,
// the outside tools, and the stop token of the scan. Passed by value into the
// stages (never read from globals), so that tests and the developer tool run
// the whole engine on fixture trees.
struct ScanContext {
    Environment env;
    // The machine-wide folders of the administrator items; absent means the
    // default roots moved below env.systemRoot, with env's journal tool.
    std::optional<SystemLocations::Roots> roots;
    // How long one outside tool (the simulator tool, git) may run.
    std::chrono::milliseconds toolTimeout{std::chrono::seconds(10)};
    std::stop_token stop;
    // The rule pack the rule-driven collectors read; absent means the
    // process's shared pack.
    std::shared_ptr<const RulePack> pack;
    // Whether the locations a Mac guards behind Full Disk Access may be read
    // now; empty means the machine's answer.
    FullDiskAccess::Probe fullDiskAccess;
    // What runs now, for the running-program guards; empty functions mean
    // the machine's answer.
    RunningProbe running;
    // Where a rule that could not be applied is reported; empty means the
    // system log.
    LogSink log;
    // The folders that several stages read (the duplicates, the downloads
    // and the unknown large folders), walked from the disk once per scan and
    // then from memory; absent means every stage walks the disk itself.
    std::shared_ptr<const RecordedWalks> walks;

    static ScanContext fromMachine();

    const std::filesystem::path& home() const { return env.home; }
    SystemLocations::Roots adminRoots() const;
    // A Mac location ("/Applications") below the injected system root.
    std::filesystem::path system(std::string_view absolute) const { return env.underRoot(absolute); }
    // The per-user cache folder the compiler keeps its module cache in. The
    // Mac asks the system for its per-user temporary cache folder; Linux has
    // no such folder, so the user's cache home stands in. Absent when unset.
    std::optional<std::filesystem::path> userCacheDirectory() const;
    const RulePack& rulePack() const;
    bool fullDiskAccessGranted() const;
    RunningProbe runningProbe() const;
    bool stopRequested() const { return stop.stop_requested(); }
    const RecordedWalks* recordedWalks() const { return walks.get(); }
    // Reports a rule that gave nothing because it could not be applied.
    void reportRuleFailure(std::string_view ruleID, const Error& error) const;
};

}  // namespace tessary::ScanEngine
