#include "core/scan/ScanStages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "ScanFixture.h"
#include "core/i18n/Localization.h"
#include "core/rules/RulePack.h"
#include "core/scan/Duplicates.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace ScanStagesTest {

using test::TempDir;

TEST(ScanStages, TableAndGatedStages) {
    ASSERT_EQ(stages().size(), 15u);
    EXPECT_EQ(stages().front().step, "scan.step.systemCache");
    EXPECT_EQ(stages().back().kinds, (std::vector<GroupKind>{GroupKind::repoArtifacts, GroupKind::unknownLarge}));
    std::vector<std::string> gated;
    for (const auto& s : fdaStages()) gated.push_back(s.step);
    EXPECT_EQ(gated, (std::vector<std::string>{"scan.step.appLeftover", "scan.step.deviceBackups",
                                               "scan.step.mailAttachments", "scan.step.trash"}));
}

TEST(ScanStages, EmptyHomeGivesFifteenLinesAndNoGroups) {
    TempDir t;
    ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    c.env.dataHome = t / "data";
    c.env.tools["git"] = t / "none";
    c.env.tools["codesign"] = t / "none";
    c.env.tools["simctl"] = t / "none";
    c.pack = std::make_shared<RulePack>();
    std::mutex lock;
    std::vector<std::string> lines;
    const auto groups = scanQuick(c, [&](const std::string& line) {
        std::lock_guard guard(lock);
        lines.push_back(line);
    });
    EXPECT_TRUE(groups.empty());
    std::size_t done = 0;
    for (const auto& line : lines)
        for (const auto& s : stages())
            for (int k = 1; k <= 15; ++k)
                if (line == L("scan.step.doneFmt", L(s.step), std::to_string(k), std::string("15"))) ++done;
    EXPECT_EQ(done, 15u);

    lines.clear();
    EXPECT_TRUE(scanFDAOnly(c, [&](const std::string& line) {
                    std::lock_guard guard(lock);
                    lines.push_back(line);
                }).empty());
    EXPECT_EQ(lines.size(), 4u);
}

TEST(ScanStages, AFileTwoStagesWouldOfferIsOneItemCountedOnce) {
    TempDir t;
    namespace fs = std::filesystem;
    // An old backup in Downloads, large enough for both stages, and a newer
    // copy in Documents that the duplicates stage keeps.
    const std::int64_t size = kDuplicateMinBytes + 4096;
    // Reserved blocks read as zeros: the two have the same content.
    const auto backup = test::allocate(t, "home/Downloads/disk-image-backup.iso", size);
    test::allocate(t, "home/Documents/disk-image-backup.iso", size);
    fs::last_write_time(backup, fs::file_time_type::clock::now() - std::chrono::hours(48));

    ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    c.env.dataHome = t / "home/.local/share";
    for (const char* tool : {"git", "codesign", "simctl"}) c.env.tools[tool] = t / "none";
    RuleEntry downloads;
    downloads.id = "downloads";
    downloads.path = "~/Downloads";
    downloads.minSizeMB = 1;
    RulePack pack;
    pack.groups.push_back(RuleGroup{.kind = "largeDownloads", .entries = {downloads}});
    c.pack = std::make_shared<RulePack>(std::move(pack));

    // Each stage on its own offers the backup.
    for (const char* step : {"scan.step.largeDownloads", "scan.step.duplicates"}) {
        for (const auto& stage : stages()) {
            if (stage.step == step) {
                const auto alone = stage.run(c, {});
                ASSERT_EQ(alone.size(), 1u) << step;
                ASSERT_EQ(alone[0].items.size(), 1u) << step;
                EXPECT_EQ(alone[0].items[0].url.path, backup) << step;
            }
        }
    }
    const auto groups = scan(c, {});
    std::int64_t total = 0;
    int offered = 0;
    for (const auto& g : groups) {
        total += g.totalSize();
        for (const auto& item : g.items) offered += item.url.path == backup;
    }
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(total, static_cast<std::int64_t>(size));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].kind, GroupKind::largeDownloads);
}

}  // namespace ScanStagesTest
}  // namespace tessary::ScanEngine
