#include <gtest/gtest.h>

#include "core/apps/RunningGuards.h"
#include "core/clean/CleanServices.h"

namespace tessary {

// The cleaner must refuse exactly what the scan's probe reports as running
// now, whatever ran at scan time.
TEST(CleanServicesGuardTest, DefaultGuardCheckAsksTheEnginesProbeAtDeletionTime) {
    std::optional<std::set<std::string>> live = std::set<std::string>{};
    auto services = CleanServices::standard(
        Environment::fromMachine(),
        {.apps = [] { return std::map<std::string, std::string>{}; }, .processes = [&live] { return live; }});
    ASSERT_TRUE(services.guardActive);
    EXPECT_FALSE(services.guardActive(ScanEngine::compilerGuard()));
    live = std::set<std::string>{"clangd"};
    EXPECT_TRUE(services.guardActive(ScanEngine::compilerGuard()));
    EXPECT_FALSE(services.guardActive(ScanEngine::xcodeGuard()));
    live = std::nullopt;  // cannot tell: keep the item
    EXPECT_TRUE(services.guardActive(ScanEngine::compilerGuard()));
}

}  // namespace tessary
