/*
 * Judges each property list named on the command line and prints the verdicts as JSON. The handler
 * picks a file access, the real one or one rooted at a folder, and uses it for all the lists, so
 * they are judged against the same tree.
 */
#include <iostream>

#include "Command.h"
#include "core/rules/LaunchItemAudit.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

const char* kindText(LaunchItemAudit::Verdict::Kind kind) {
    switch (kind) {
        case LaunchItemAudit::Verdict::Kind::broken:
            return "broken";
        case LaunchItemAudit::Verdict::Kind::healthy:
            return "healthy";
        case LaunchItemAudit::Verdict::Kind::undetermined:
            return "undetermined";
    }
    // Reached only by a value outside the enumerators; it keeps the function from ending without a
    // result.
    return "undetermined";
}

const Registrar kLaunchAudit{
    Command{"launch-audit",
            "launch-audit PLIST... [--root DIR]",
            "Judges launch-agent or launch-daemon property lists: broken (the program is gone), healthy or "
            "undetermined. With --root, program paths are looked for below DIR.",
            {},
            [](const Args& args) {
                if (auto bad = args.unknown({"--root"}); !bad.empty()) return fail("unknown option " + bad.front());
                if (args.positional().empty()) return fail("launch-audit needs a PLIST");
                auto fs = LaunchItemAudit::FileAccess::real();
                if (auto root = args.value("--root")) {
                    fs = LaunchItemAudit::FileAccess::underRoot(std::filesystem::absolute(*root).string());
                }
                nlohmann::json out = nlohmann::json::array();
                for (const auto& plist : args.positional()) {
                    // The path is made absolute for the audit, while the output repeats it as
                    // typed so that callers can match it to their arguments.
                    auto v = LaunchItemAudit::verdict(std::filesystem::absolute(plist).string(), fs);
                    nlohmann::json one{{"plist", plist}, {"verdict", kindText(v.kind)}};
                    // The other verdicts carry no target key, so readers must not expect one.
                    if (v.kind == LaunchItemAudit::Verdict::Kind::broken) one["target"] = v.target;
                    out.push_back(std::move(one));
                }
                // One list prints a bare object, two or more print an array in argument order.
                std::cout << Json::dump(out.size() == 1 ? out[0] : out) << "\n";
                return 0;
            }}};

}  // namespace
}  // namespace tessary::cli
