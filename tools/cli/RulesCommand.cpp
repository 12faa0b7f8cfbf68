/*
 * Loads a rule pack, checks its rules and prints a JSON summary of what it contains. Loading comes
 * first, since the checks work on the decoded pack. A load error or a fault ends the command
 * without a summary, while slow patterns only produce warnings.
 */
#include <iostream>

#include "Command.h"
#include "core/rules/RuleLoader.h"
#include "core/rules/RulePackCheck.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

int validate(const Args& args) {
    const auto& words = args.positional();
    // The verb counts as a word too, so two words mean one file and a single word means the
    // default pack.
    if (words.size() > 2) return fail("rules validate takes at most one FILE");
    const std::filesystem::path file =
        words.size() == 2 ? std::filesystem::path(words[1]) : RuleLoader::resourcePath(args.environment());
    auto pack = RuleLoader::load(file);
    if (!pack) return fail(pack.error().describe());
    const auto faults = RulePackCheck::faults(*pack);
    // Only the first fault is shown, so a pack with several needs another run after each
    // correction.
    if (!faults.empty()) return fail(file.string() + ": " + faults.front());
    const auto slow = RulePackCheck::slowPatterns(*pack);
    // Warnings go to standard error for people and again into the JSON below; they leave the exit
    // code at 0.
    for (const auto& w : slow) std::cerr << "tessary-cli: warning: " << file.string() << ": " << w << "\n";
    // Summed over the groups: two groups with 3 and 4 entries give groups 2 and entries 7.
    size_t entries = 0;
    for (const auto& g : pack->groups) entries += g.entries.size();
    std::cout << nlohmann::json{{"file", file.string()},
                                {"version", pack->version},
                                {"minAppVersion", pack->minAppVersion},
                                {"excludes", pack->excludes.size()},
                                {"groups", pack->groups.size()},
                                {"entries", entries},
                                {"imApps", pack->chatApps().size()},
                                {"uninstallPatches", pack->patches().size()},
                                {"specialUninstallRules", pack->specialRules().size()},
                                {"appContainerRules", pack->containerRules().size()},
                                {"warnings", slow}}
                     .dump()
              << "\n";
    return 0;
}

const Registrar kRules{Command{"rules",
                               "rules validate [FILE]",
                               "Strictly decodes a rule pack (default: the shipped one) and checks its rules; exits "
                               "non-zero with the first fault and warns of patterns that backtrack without end.",
                               {},
                               [](const Args& args) {
                                   if (auto bad = args.unknown({"--resources"}); !bad.empty()) {
                                       return fail("unknown option " + bad.front());
                                   }
                                   // The test for an empty list has to come first, since front()
                                   // needs a word. After it, validate can count on the verb being
                                   // there.
                                   if (args.positional().empty() || args.positional().front() != "validate") {
                                       return fail("usage: rules validate [FILE]");
                                   }
                                   return validate(args);
                               }}};

}  // namespace
}  // namespace tessary::cli
