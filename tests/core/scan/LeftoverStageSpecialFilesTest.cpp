#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "ScanFixture.h"
#include "core/apps/AppInventoryStore.h"
#include "core/apps/RemovedDesktopApps.h"
#include "core/rules/RulePack.h"
#include "core/scan/AppLeftovers.h"
#include "support/BoundedRun.h"

namespace tessary::ScanEngine {
namespace LeftoverStageSpecialFilesTest {

namespace fs = std::filesystem;

// The stage's own records put in place as FIFOs (by mistake or on purpose)
// end the stage at once: no read waits for a writer that never comes.
TEST(LeftoverStageSpecialFiles, FifoRecordsEndTheStageWithinSeconds) {
    test::TempDir t;
    ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    c.env.dataHome = t / "data";
    c.pack = std::make_shared<RulePack>();
    for (const char* tool : {"flatpak", "snap", "dpkg-query"}) c.env.tools[tool] = t / "none";
    fs::create_directories(c.env.home);
    const fs::path fifos[] = {RemovedDesktopApps::fileURL(c.env), AppInventoryStore::fileURL(c.env)};
    for (const fs::path& fifo : fifos) {
        fs::create_directories(fifo.parent_path());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    }

    auto stage = std::async(std::launch::async, [&] { return appLeftoverStageItems(c); });
    const bool finished = stage.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A stage stuck in an open is let go, so that the test can end.
    while (stage.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        for (const fs::path& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    EXPECT_TRUE(finished) << "the stage waited on a FIFO";
    EXPECT_TRUE(stage.get().empty());
}

// 4 MiB of nested arrays in the removed apps' record is refused in little
// memory: no value is built per level.
TEST(LeftoverStageSpecialFiles, DeeplyNestedRecordIsRefusedInLittleMemory) {
    test::TempDir t;
    const fs::path record = t.write("desktop_app_inventory.json", std::string(4u << 20, '['));
    const auto outcome = test::boundedRun([&] { return RemovedDesktopApps::load(record).empty() ? 0 : 1; }, 60);
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

}  // namespace LeftoverStageSpecialFilesTest
}  // namespace tessary::ScanEngine
