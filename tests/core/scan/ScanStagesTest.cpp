#include "core/scan/ScanStages.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/i18n/Localization.h"
#include "core/rules/RulePack.h"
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

}  // namespace
}  // namespace tessary::ScanEngine
