/*
 * Runs scan stages over the folders given on the command line and prints the resulting groups as
 * one JSON array on standard output. runDiskScan checks the options, fills a ScanContext, then
 * either calls the deep scan or picks a list of stages, wraps each with a timer and sends the
 * results through ordering and filtering. Standard error carries messages and timings, and errLine
 * takes one shared mutex because stages report from worker threads.
 */
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "Command.h"
#include "core/apps/RunningGuards.h"
#include "core/i18n/LocalizationManager.h"
#include "core/model/ScanGroup.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "core/rules/RuleLoader.h"
#include "core/scan/DeepScan.h"
#include "core/scan/ScanStages.h"
#include "core/scan/StagePipeline.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

using ScanEngine::Progress;
using ScanEngine::ScanContext;
using ScanEngine::Stage;
using Clock = std::chrono::steady_clock;

// Standard error is written from the stages' worker threads.
std::mutex& errLock() {
    static std::mutex m;
    return m;
}

void errLine(const std::string& line) {
    std::lock_guard guard(errLock());
    std::cerr << line << "\n";
}

std::string millis(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double, std::milli>(d).count());
    return text;
}

// The stages of the table by the last part of their step key
// ("scan.step.duplicates" is "duplicates").
std::map<std::string, Stage, std::less<>> knownStages() {
    std::map<std::string, Stage, std::less<>> out;
    for (const Stage& stage : ScanEngine::stages()) {
        // A step without a dot is used whole: with npos the substring starts at 0, otherwise just
        // after the last dot.
        const auto dot = stage.step.rfind('.');
        // emplace keeps the entry already there, so if two steps ended in the same word, the first
        // in table order would answer to it.
        out.emplace(stage.step.substr(dot == std::string::npos ? 0 : dot + 1), stage);
    }
    return out;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    // Empty parts are dropped, so "a,,b" gives a and b, and "," gives an empty list.
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

// Each stage wrapped so that its wall time goes to standard error when it
// returns; the collectors' own progress texts only with `verbose`.
std::vector<Stage> timed(std::vector<Stage> stages, bool verbose) {
    for (Stage& stage : stages) {
        // The capture moves the old function out before the new lambda is assigned to the same
        // member, so the wrapper owns what it wraps. The step is copied because the lambda runs
        // later, apart from this loop.
        stage.run = [inner = std::move(stage.run), step = stage.step, verbose](const ScanContext& c,
                                                                               const Progress& p) {
            const auto start = Clock::now();
            // A stage with no function yields no groups but still gets its time line. Without
            // verbose the stage receives an empty Progress in place of p.
            auto groups = inner ? inner(c, verbose ? p : Progress{}) : std::vector<ScanGroup>{};
            errLine("time " + step + " " + millis(Clock::now() - start) + " ms");
            return groups;
        };
    }
    return stages;
}

void printGroups(const std::vector<ScanGroup>& groups) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& g : groups) out.push_back(toJson(g));
    std::cout << Json::dump(out) << "\n";
}

int runDiskScan(const Args& args) {
    // Args::unknown already accepts the folder and tool flags, so only this command's own flags
    // are listed.
    if (auto bad = args.unknown({"--stages", "--quick", "--all", "--fda", "--deep", "--verbose", "--processes"});
        !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    if (!args.has("--home") || !args.has("--root")) return fail("scan needs --home DIR and --root DIR");
    // Each has() counts as 0 or 1, so the sum is the number of different modes asked for: --quick
    // with --deep gives 2 and is refused, and no mode gives 0.
    const int modes = int(args.has("--stages")) + int(args.has("--quick")) + int(args.has("--all")) +
                      int(args.has("--fda")) + int(args.has("--deep"));
    if (modes != 1) return fail("scan needs exactly one of --quick, --all, --fda, --deep or --stages LIST");
    const bool verbose = args.has("--verbose");

    ScanContext context;
    context.env = args.environment();
    LocalizationManager::useResources(context.env.resources);
    // The pack is loaded only for an explicit --resources; otherwise context.pack keeps its
    // default. An unreadable pack ends the command here, before a stage has run.
    if (args.has("--resources")) {
        auto pack = RuleLoader::load(RuleLoader::resourcePath(context.env));
        if (!pack) return fail("the rule pack below " + context.env.resources.string() + " is unreadable");
        context.pack = std::make_shared<const RulePack>(std::move(*pack));
    }
    if (auto processes = args.value("--processes")) {
        auto list = splitList(*processes);
        std::set<std::string> live(list.begin(), list.end());
        // Replaces the process lookups by fixed answers: the first callable returns an empty map
        // and the second the names given. live is captured by copy, so the callable doesn't depend
        // on this block's local set.
        context.running = {[] { return std::map<std::string, std::string>{}; },
                           [live] { return std::optional<std::set<std::string>>(live); }};
    }

    const auto start = Clock::now();
    std::vector<ScanGroup> groups;
    if (args.has("--deep")) {
        groups = ScanEngine::scanDeep(context, verbose ? Progress(errLine) : Progress{});
    } else {
        std::vector<Stage> stages;
        if (args.has("--stages")) {
            const auto names = splitList(args.value("--stages").value_or(""));
            if (names.empty()) return fail("scan needs --stages LIST");
            const auto table = knownStages();
            for (const auto& name : names) {
                // All names are resolved before the run, so one unknown name fails the call with
                // the list of valid ones and no stage is started. Stages are queued in the order
                // given.
                auto it = table.find(name);
                if (it == table.end()) {
                    std::string valid;
                    for (const auto& [known, stage] : table) valid += (valid.empty() ? "" : ", ") + known;
                    return fail("unknown stage " + name + " (valid: " + valid + ")");
                }
                stages.push_back(it->second);
            }
        } else if (args.has("--fda")) {
            stages = ScanEngine::fdaStages();
        } else {
            stages = ScanEngine::stages();
        }
        // The same run as the engine's entry points, with each stage timed.
        groups = ScanEngine::withoutSharedPaths(ScanEngine::ordered(ScanEngine::runStages(
            timed(std::move(stages), verbose), ScanEngine::withSharedWalks(context), true, errLine)));
        // --quick runs the same stages as --all and narrows the groups afterwards, so its timings
        // cover the full table.
        if (args.has("--quick")) groups = QuickCleanRuleCatalog::visibleGroups(groups);
    }
    errLine("time total " + millis(Clock::now() - start) + " ms");
    printGroups(groups);
    return 0;
}

// The flags in the braced list take no value, so the parser leaves the word after them alone.
// --stages and --processes are absent from it because each needs the word that follows.
const Registrar kScan{
    Command{"scan",
            "scan --quick|--all|--fda|--deep|--stages LIST --home DIR --root DIR [--resources DIR] [--git PATH] "
            "[--simctl PATH] [--codesign PATH] [--processes a,b] [--verbose]",
            "Runs the quick scan (--quick), all groups (--all), the Full Disk Access stages (--fda), the deep scan "
            "(--deep) or named stages of the table (systemCache, duplicates, unknownLarge, ...) over fixture roots and "
            "prints the "
            "groups in display order as JSON; standard error gets one line and the wall time per finished stage.",
            {"--quick", "--all", "--fda", "--deep", "--verbose"},
            runDiskScan,
            false}};

}  // namespace
}  // namespace tessary::cli
