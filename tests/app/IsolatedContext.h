#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/AppContext.h"
#include "support/TempDir.h"

namespace tessary::test {

// Options over fresh home, system root and data folders in `tmp`, isolated,
// with in-memory settings.
inline AppSessionOptions isolatedOptions(const TempDir& tmp,
                                         std::map<std::string, std::filesystem::path, std::less<>> tools = {}) {
    AppSessionOptions options;
    options.environment.home = tmp.mkdir("home");
    options.environment.systemRoot = tmp.mkdir("root");
    options.environment.dataHome = tmp.mkdir("data");
    options.environment.cacheHome = tmp.mkdir("cache");
    options.environment.stateHome = tmp.mkdir("state");
    options.environment.configHome = options.environment.home / ".config";
    options.environment.resources = Environment::fromMachine().resources;
    options.environment.tools = std::move(tools);
    options.isolated = true;
    options.settings = std::make_shared<MemorySettings>();
    return options;
}

// An AppContext over isolatedOptions, with its report folder in `tmp` too.
inline std::unique_ptr<AppContext> isolatedContext(
    const TempDir& tmp, std::map<std::string, std::filesystem::path, std::less<>> tools = {}) {
    return std::make_unique<AppContext>(DeepSessionStore(tmp / "report/deep-report.json"),
                                        isolatedOptions(tmp, std::move(tools)));
}

}  // namespace tessary::test
