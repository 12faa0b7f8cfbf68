#include <iostream>

#include "Command.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

const Registrar kVersion{Command{
    "version", "version", "Prints the version, distribution and bundle identifier as JSON.", {},
    [](const Args&) {
        nlohmann::json out = {
            {"version", TESSARY_VERSION}, {"distribution", TESSARY_DISTRIBUTION}, {"bundleID", TESSARY_BUNDLE_ID}};
        std::cout << out.dump() << "\n";
        return 0;
    }}};

}  // namespace
}  // namespace tessary::cli
