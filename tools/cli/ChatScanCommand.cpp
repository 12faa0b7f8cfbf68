/*
 * Runs the chat-app rules of a rule pack over a home folder and prints the findings as one JSON
 * object with three lists. The environment built from the arguments supplies the resources, the
 * default rule file and the folders to scan.
 */
#include <iostream>

#include "Command.h"
#include "core/i18n/LocalizationManager.h"
#include "core/model/ScanItem.h"
#include "core/rules/IMScanner.h"
#include "core/rules/RuleLoader.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

// Starts from an explicit array, since a default JSON value is null and an empty list would then
// print as null instead of [].
nlohmann::json items(const std::vector<ScanItem>& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : list) out.push_back(toJson(item));
    return out;
}

const Registrar kChatScan{
    Command{"chat-scan",
            "chat-scan --home DIR [--rules FILE] [--resources DIR]",
            "Runs the chat-app scanner of the rule pack over a home folder; prints the cache, media and "
            "received-files findings.",
            {},
            [](const Args& args) {
                if (auto bad = args.unknown({"--home", "--rules", "--resources"}); !bad.empty()) {
                    return fail("unknown option " + bad.front());
                }
                if (!args.has("--home")) return fail("chat-scan needs --home DIR");
                const Environment env = args.environment();
                LocalizationManager::useResources(env.resources);
                // A file given with --rules is loaded instead of the pack found through the
                // environment.
                const auto file = args.value("--rules").value_or(RuleLoader::resourcePath(env).string());
                auto pack = RuleLoader::load(file);
                if (!pack) return fail(pack.error().describe());
                // The scanner's messages go to standard error, so standard output holds nothing
                // but the JSON result.
                auto result =
                    IMScanner::scan(pack->chatApps(), env, [](const std::string& line) { std::cerr << line << "\n"; });
                std::cout << Json::dump(nlohmann::json{{"cache", items(result.cache)},
                                                       {"media", items(result.media)},
                                                       {"files", items(result.files)}})
                          << "\n";
                return 0;
            },
            false}};

}  // namespace
}  // namespace tessary::cli
