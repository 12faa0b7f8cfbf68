/*
 * Checks which scan targets count as blocked while full disk access is missing. Targets come from
 * a fixed table and from the rule pack; they are filtered by whether their path, with "~"
 * expanded, exists below a given home, and nothing is blocked once access is granted. The last
 * test covers the probe that decides about access by trying to read files.
 */
#include "core/rules/FDATargets.h"

#include <gtest/gtest.h>

#include <set>

#include "core/rules/FullDiskAccess.h"
#include "support/TempDir.h"

namespace tessary {
namespace FDATargetsTest {

RulePack packWith(std::vector<RuleEntry> entries) {
    RulePack pack;
    pack.groups.push_back(RuleGroup{"trash", std::move(entries)});
    return pack;
}

RuleEntry entry(std::string id, std::string path, std::optional<bool> fda, std::optional<std::string> nameKey) {
    RuleEntry e;
    e.id = std::move(id);
    e.path = std::move(path);
    e.requiresFDA = fda;
    e.nameKey = std::move(nameKey);
    return e;
}

std::vector<std::string> ids(const std::vector<FDATarget>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets) out.push_back(t.id);
    return out;
}

TEST(FDATargetsTest, RuleTargetsNeedTheFlagAndAName) {
    RulePack pack = packWith({entry("a", "~/A", true, "k.a"), entry("b", "~/B", false, "k.b"),
                              entry("c", "~/C", std::nullopt, "k.c"), entry("d", "~/D", true, std::nullopt),
                              entry("e", "~/A", true, "k.e")});
    // Both a missing flag and a missing name drop an entry. "a" and "e" share a path and both
    // stay, so targets are not merged by path.
    EXPECT_EQ(ids(FDATargets::ruleOwned(pack)), (std::vector<std::string>{"a", "e"}));
}

TEST(FDATargetsTest, GrantedAccessBlocksNothingAndTestsNothing) {
    int calls = 0;
    auto exists = [&](const std::string&) {
        ++calls;
        return true;
    };
    RulePack pack = packWith({entry("a", "~/A", true, "k.a")});
    EXPECT_TRUE(FDATargets::blocked(true, pack, "/home/u", exists).empty());
    // The grant is looked at first, so no path is tested at all when access is there.
    EXPECT_EQ(calls, 0);
    // Everything "exists" here, which gives the 4 table targets plus the 1 from the pack.
    EXPECT_EQ(FDATargets::blocked(false, pack, "/home/u", exists).size(), 5u);
}

TEST(FDATargetsTest, PresentTargetsInTableThenPackOrder) {
    test::TempDir home;
    home.mkdir("Library/Containers");
    home.mkdir("Shared");
    RulePack pack = packWith({entry("x", "~/Shared", true, "k.x"), entry("y", "~/Shared", true, "k.y"),
                              entry("z", "~/Absent", true, "k.z")});
    auto present = FDATargets::presentOnDisk(pack, home.path().string());
    // Of the table just the containers folder was made, and "z" has no folder. Table targets come
    // before the pack's, which keep their own order.
    EXPECT_EQ(ids(present), (std::vector<std::string>{"app-leftover-containers", "x", "y"}));
    EXPECT_EQ(present[0].nameKey, "uninstall.kind.containers");
    // Without the last argument the real disk is asked, so both calls must agree.
    EXPECT_EQ(ids(FDATargets::blocked(false, pack, home.path().string())), ids(present));
}

TEST(FDATargetsTest, ScannerOwnedAndExpansion) {
    ASSERT_EQ(FDATargets::scannerOwned().size(), 4u);
    EXPECT_EQ(FDATargets::scannerOwned()[3].path, "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads");
    EXPECT_EQ(FDATargets::expand("~", "/home/u"), "/home/u");
    EXPECT_EQ(FDATargets::expand("~/Library/Mail", "/home/u"), "/home/u/Library/Mail");
    EXPECT_EQ(FDATargets::expand("/Library/Mail", "/home/u"), "/Library/Mail");
    // A "~" is expanded at the start of a path and nowhere else.
    EXPECT_EQ(FDATargets::expand("/a/~/b", "/home/u"), "/a/~/b");
}

TEST(FullDiskAccessTest, ProbesAndTheLinuxDefault) {
    test::TempDir dir;
    auto readable = dir.write("TCC.db", "x").string();
    // One readable probe is enough, even after an absent one; an empty list grants nothing.
    EXPECT_TRUE(FullDiskAccess::granted({(dir / "absent").string(), readable}));
    EXPECT_FALSE(FullDiskAccess::granted({(dir / "absent").string()}));
    EXPECT_FALSE(FullDiskAccess::granted({}));
    EXPECT_EQ(FullDiskAccess::defaultProbes("/home/u").front(),
              "/home/u/Library/Application Support/com.apple.TCC/TCC.db");
    EXPECT_TRUE(FullDiskAccess::systemProbe()());
}

}  // namespace FDATargetsTest
}  // namespace tessary
