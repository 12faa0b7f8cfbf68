#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/AppContext.h"
#include "support/TempDir.h"

namespace tessary::test {

// An AppContext over fresh home, system root and data folders in `tmp`, with
// in-memory settings and its report folder there too.
inline std::unique_ptr<AppContext> isolatedContext(
    const TempDir& tmp, std::map<std::string, std::filesystem::path, std::less<>> tools = {}) {
    AppSessionOptions options;
    options.environment.home = tmp.mkdir("home");
    options.environment.systemRoot = tmp.mkdir("root");
    options.environment.dataHome = tmp.mkdir("data");
    options.environment.cacheHome = tmp.mkdir("cache");
    options.environment.stateHome = tmp.mkdir("state");
    options.environment.resources = Environment::fromMachine().resources;
    options.environment.tools = std::move(tools);
    options.isolated = true;
    options.settings = std::make_shared<MemorySettings>();
    return std::make_unique<AppContext>(DeepSessionStore(tmp / "report/deep-report.json"), options);
}

}  // namespace tessary::test
