/*
 * Registers a command that prints three build-time macros as one JSON object, so its answer needs
 * no folder or file.
 */
#include <iostream>

#include "Command.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

const Registrar kVersion{Command{"version",
                                 "version",
                                 "Prints the version, distribution and bundle identifier as JSON.",
                                 {},
                                 [](const Args& args) {
                                     // The empty list means that the command has no flags of its
                                     // own; the shared folder and tool flags still pass, though
                                     // the output does not depend on them.
                                     if (auto bad = args.unknown({}); !bad.empty())
                                         return fail("unknown option " + bad.front());
                                     nlohmann::json out = {{"version", TESSARY_VERSION},
                                                           {"distribution", TESSARY_DISTRIBUTION},
                                                           {"bundleID", TESSARY_BUNDLE_ID}};
                                     std::cout << out.dump() << "\n";
                                     return 0;
                                 },
                                 false}};

}  // namespace
}  // namespace tessary::cli
