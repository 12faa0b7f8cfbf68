/*
 * Feeds CpuBudget::quotaCores small made-up control group trees and checks the cores it derives,
 * then compares the usable cores of the running machine with its affinity mask. A quota is divided
 * by its period, so 150000 over 100000 is 1.5 cores, and a parent's 2.0 wins over the group's own
 * 4.0. No quota, or text that is not a number, gives no value.
 */
#include "platform/CpuBudget.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessary {
namespace CpuBudgetTest {

TEST(CpuBudget, TheTightestQuotaOfTheGroupAndItsAncestorsCounts) {
    test::TempDir t;
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files;
        const char* self;
        std::optional<double> cores;
    } cases[] = {
        {"unified, no quota", {{"cpu.max", "max 100000\n"}, {"app/cpu.max", "max 100000\n"}}, "0::/app\n", {}},
        {"unified, own quota", {{"app/cpu.max", "150000 100000\n"}}, "0::/app\n", 1.5},
        {"unified, a parent's tighter quota",
         {{"box/cpu.max", "200000 100000\n"}, {"box/app/cpu.max", "400000 100000\n"}},
         "0::/box/app\n",
         2.0},
        {"version 1 cpu controller",
         {{"cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         "4:memory:/job\n2:cpu,cpuacct:/job\n",
         3.0},
        {"version 1 without a quota",
         {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
         "1:cpu:/\n",
         {}},
        {"unreadable text", {{"cpu.max", "lots 100000\n"}}, "0::/\n", {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto root = t.mkdir("case" + std::to_string(n++));
        // The files are written by paths relative to the temporary directory, such as
        // case1/app/cpu.max, so each case has a root of its own.
        for (const auto& [rel, text] : c.files) t.write((root / rel).lexically_relative(t.path()).string(), text);
        EXPECT_EQ(CpuBudget::quotaCores(root, c.self), c.cores);
    }
}

TEST(CpuBudget, UsableCoresNeverExceedTheAffinityMask) {
    const auto mask = CpuBudget::affinityCores();
    ASSERT_TRUE(mask);
    EXPECT_GE(CpuBudget::usableCores(), 1u);
    EXPECT_LE(CpuBudget::usableCores(), *mask);
}

}  // namespace CpuBudgetTest
}  // namespace tessary
