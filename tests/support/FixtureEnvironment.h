#pragma once

#include <filesystem>

#include "core/support/Environment.h"

namespace tessary::test {

// An environment over a fixture home and system root, each application
// folder at its default below that home.
inline Environment fixtureEnvironment(const std::filesystem::path& home, const std::filesystem::path& root) {
    Environment env;
    env.home = home;
    env.systemRoot = root;
    env.cacheHome = home / ".cache";
    env.stateHome = home / ".local/state";
    env.configHome = home / ".config";
    env.dataHome = home / ".local/share";
    return env;
}

}  // namespace tessary::test
