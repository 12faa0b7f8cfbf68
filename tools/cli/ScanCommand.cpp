#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "Command.h"
#include "core/apps/RunningGuards.h"
#include "core/i18n/LocalizationManager.h"
#include "core/model/ScanGroup.h"
#include "core/scan/RuleItems.h"
#include "core/scan/Simulators.h"
#include "core/scan/StagePipeline.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

using ScanEngine::Progress;
using ScanEngine::ScanContext;
using ScanEngine::Stage;

// The stages this command can run by name. Collectors get no progress
// callback, so that standard error carries exactly one line per stage.
std::map<std::string, Stage, std::less<>> knownStages() {
    auto single = [](GroupKind kind, std::vector<ScanItem> (*collect)(const ScanContext&)) {
        return [kind, collect](const ScanContext& c, const Progress&) { return ScanEngine::groupOf(kind, collect(c)); };
    };
    return {
        {"systemCache",
         {"scan.step.systemCache",
          {GroupKind::systemCache},
          single(GroupKind::systemCache, [](const ScanContext& c) { return ScanEngine::systemCacheItems(c, {}); })}},
        {"devCache",
         {"scan.step.devCache",
          {GroupKind::devCache},
          single(GroupKind::devCache, [](const ScanContext& c) { return ScanEngine::devCacheItems(c, {}); })}},
        {"simRuntime",
         {"scan.step.simRuntime",
          {GroupKind::simRuntime},
          single(GroupKind::simRuntime, [](const ScanContext& c) { return ScanEngine::simulatorItems(c); })}},
        {"trash",
         {"scan.step.trash",
          {GroupKind::trash},
          single(GroupKind::trash,
                 [](const ScanContext& c) { return ScanEngine::ruleGroupItems(GroupKind::trash, c, {}); })}},
    };
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

const Registrar kScan{
    Command{"scan",
            "scan --stages LIST --home DIR --root DIR [--simctl PATH] [--processes a,b] [--resources DIR]",
            "Runs the named scan stages (systemCache, devCache, simRuntime, trash) side by side over fixture roots and "
            "prints their groups in display order; one line per finished stage on standard error.",
            {},
            [](const Args& args) {
                if (auto bad = args.unknown({"--stages", "--home", "--root", "--simctl", "--processes", "--resources",
                                             "--cache", "--data", "--state", "--tool"});
                    !bad.empty()) {
                    return fail("unknown option " + bad.front());
                }
                if (!args.has("--home") || !args.has("--root")) return fail("scan needs --home DIR and --root DIR");
                const auto names = splitList(args.value("--stages").value_or(""));
                if (names.empty()) return fail("scan needs --stages LIST");
                const auto table = knownStages();
                std::vector<Stage> stages;
                for (const auto& name : names) {
                    auto it = table.find(name);
                    if (it == table.end()) return fail("unknown stage " + name);
                    stages.push_back(it->second);
                }

                ScanContext context;
                context.env = args.environment();
                LocalizationManager::useResources(context.env.resources);
                if (auto processes = args.value("--processes")) {
                    auto list = splitList(*processes);
                    std::set<std::string> live(list.begin(), list.end());
                    ScanEngine::setRunningProbe({[] { return std::map<std::string, std::string>{}; },
                                                 [live] { return std::optional<std::set<std::string>>(live); }});
                }
                auto groups = ScanEngine::ordered(ScanEngine::runStages(
                    stages, context, true, [](const std::string& line) { std::cerr << line << "\n"; }));
                nlohmann::json out = nlohmann::json::array();
                for (const auto& g : groups) out.push_back(toJson(g));
                std::cout << out.dump() << "\n";
                return 0;
            }}};

}  // namespace
}  // namespace tessary::cli
