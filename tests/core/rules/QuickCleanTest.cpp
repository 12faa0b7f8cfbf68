/*
 * Checks three parts of quick cleaning: the catalog that filters scan groups and names their
 * items, the review that sums up chosen items, and the store that keeps enabled rule ids in a JSON
 * file. The catalog and review tests build their items in memory and touch no disk. The store
 * tests share a fixture with a temporary directory and a fixed time, and compare what a save
 * leaves on disk with what a later load returns. Rule ids are what the store saves, so a change in
 * how the catalog spells them would orphan a saved selection.
 */
#include <gtest/gtest.h>

#include "core/rules/QuickCleanPreferenceStore.h"
#include "core/rules/QuickCleanReview.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "support/TempDir.h"

namespace tessary {
namespace QuickCleanTest {

using test::TempDir;
namespace Catalog = QuickCleanRuleCatalog;

// The size defaults to 1 so that a test about paths or names need not give one. Fields not set
// here, such as section, runtimeID and readOnly, keep the defaults of ScanItem, and several checks
// below rely on that.
ScanItem item(std::string path, std::string name = "n", std::int64_t size = 1) {
    ScanItem i;
    i.url = FileUrl::directory(std::move(path));
    i.name = std::move(name);
    i.size = size;
    return i;
}

ScanItem readOnly(std::string path) {
    ScanItem i = item(std::move(path));
    i.readOnly = true;
    return i;
}

TEST(QuickCleanRuleCatalogTest, VisibleGroups) {
    std::vector<ScanGroup> groups = {
        {GroupKind::unknownLarge, {item("/u")}},    {GroupKind::systemCache, {item("/a"), readOnly("/b")}},
        {GroupKind::deepAnalysis, {item("/d")}},    {GroupKind::trash, {readOnly("/t")}},
        {GroupKind::appLeftover, {readOnly("/l")}},
    };
    // Five groups go in and two come out, in input order. The system cache loses its read-only
    // item but keeps "/a", and the trash group goes because its one item is read-only. The
    // leftover group stays although its one item is read-only too.
    auto visible = Catalog::visibleGroups(groups);
    // The size checks before an index are ASSERTs, since going on with a shorter vector would read
    // past its end.
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0].kind, GroupKind::systemCache);
    ASSERT_EQ(visible[0].items.size(), 1u);
    EXPECT_EQ(visible[0].items[0].url.path, "/a");
    EXPECT_EQ(visible[1].kind, GroupKind::appLeftover);
    // Visible, but neither eligible nor identified.
    EXPECT_FALSE(Catalog::isEligible(visible[1].items[0], GroupKind::appLeftover));
    EXPECT_FALSE(Catalog::ruleID(visible[1].items[0], GroupKind::appLeftover, "/home/u").has_value());
    // Here the item is writable, so the kind alone decides: large unknown items are refused while
    // trash is accepted. It follows that the trash group above vanished because of its item, not
    // its kind.
    EXPECT_FALSE(Catalog::isEligible(item("/x"), GroupKind::unknownLarge));
    EXPECT_TRUE(Catalog::isEligible(item("/x"), GroupKind::trash));
}

TEST(QuickCleanRuleCatalogTest, Slugs) {
    // Letters are lowered, also outside ASCII, and each other character here turns into one
    // hyphen. Runs are not merged, so two spaces give "a--b", but hyphens at either end are
    // trimmed. When nothing is left, as with "!!!", the slug is "item".
    const std::pair<const char*, const char*> cases[] = {
        {"Code Cache", "code-cache"},
        {"a  b", "a--b"},
        {"!!!", "item"},
        {"", "item"},
        {"--x--", "x"},
        {"Über.Größe", "über-größe"},
        {"微信 缓存", "微信-缓存"},
        {"com.Example.App", "com-example-app"},
    };
    for (const auto& [text, slug] : cases) EXPECT_EQ(Catalog::slug(text), slug) << text;
}

TEST(QuickCleanRuleCatalogTest, RuleIDs) {
    const std::string home = "/home/u";
    // Below the home directory the home part is replaced by "item", so the id does not depend on
    // the user's name. Each remaining path component is slugged by itself and joined with dots,
    // which is why the dots of the last component turn into hyphens.
    EXPECT_EQ(Catalog::ruleID(item("/home/u/Library/Caches/com.example.App"), GroupKind::systemCache, home),
              "systemCache.item.library.caches.com-example-app");
    EXPECT_EQ(Catalog::ruleID(item("/Library/Caches/X"), GroupKind::systemCache, home), "systemCache.library.caches.x");
    // The home directory itself does not count as lying below home, so its full path is spelled
    // out.
    EXPECT_EQ(Catalog::ruleID(item("/home/u"), GroupKind::trash, home), "trash.home.u");
    // Empty and "." components are dropped and a trailing slash on home makes no difference, so
    // different spellings of one path share an id.
    EXPECT_EQ(Catalog::ruleID(item("/home/u/./a//b/"), GroupKind::trash, home + "/"), "trash.item.a.b");
    // Home has to match whole components: "/home/ux" begins with the text "/home/u" but is a
    // different directory.
    EXPECT_EQ(Catalog::ruleID(item("/home/ux/a"), GroupKind::trash, home), "trash.home.ux.a");

    ScanItem sim = item("/x");
    sim.runtimeID = "com.apple.CoreSimulator.SimRuntime.iOS-17-2";
    sim.deviceID = "ABC";
    // Both ids are set here and the runtime wins. The device id is used once the runtime is reset,
    // and the path "/x" appears in neither result.
    EXPECT_EQ(Catalog::ruleID(sim, GroupKind::simRuntime, home),
              "sim.runtime.com-apple-coresimulator-simruntime-ios-17-2");
    sim.runtimeID.reset();
    EXPECT_EQ(Catalog::ruleID(sim, GroupKind::simRuntime, home), "sim.device.abc");

    // Chat media follow their texts, not their (first file's) path.
    ScanItem media = item("/home/u/x/1.jpg", "WeChat media");
    media.section = "WeChat";
    EXPECT_EQ(Catalog::ruleID(media, GroupKind::imMedia, home), "imMedia.wechat.wechat-media");
    media.section.reset();
    // Without a section the word "general" takes its place, so the id keeps three parts.
    EXPECT_EQ(Catalog::ruleID(media, GroupKind::imFiles, home), "imFiles.general.wechat-media");
}

TEST(QuickCleanReviewTest, Totals) {
    QuickCleanReview empty;
    EXPECT_EQ(empty.size(), 0);
    QuickCleanReview review({item("/a", "a", 5), item("/b", "b", 7)});
    EXPECT_EQ(review.size(), 12);
    // Both items count as irreversible with nothing but path, name and size set.
    EXPECT_EQ(review.irreversibleCount(), 2);
    EXPECT_EQ(review.itemIDs().size(), 2u);
    EXPECT_TRUE(review.itemIDs().contains(review.items[0].id));
}

// Gives each test its own empty directory, as googletest builds a new fixture object per test. The
// member order matters: store_ is initialized from dir_, so dir_ must be declared first. Nothing
// here creates the nested folders, so the first save has to.
class QuickCleanPreferenceStoreTest : public ::testing::Test {
protected:
    TempDir dir_;
    QuickCleanPreferenceStore store_{dir_ / "nested/Tessary/quick-clean-preferences.json"};
    // A fixed instant lets updatedAt be compared exactly, which the real clock would not allow.
    Date now_ = Json::dateFromReferenceSeconds(800'000'000).value();
};

TEST_F(QuickCleanPreferenceStoreTest, SaveLoadAndClear) {
    // With no file yet, load returns the defaults stamped with the time passed in.
    auto fresh = store_.load(now_);
    EXPECT_FALSE(fresh.hasSavedSelection);
    EXPECT_EQ(fresh.updatedAt, now_);

    // Saving an empty set is still a choice: hasSavedSelection tells "nothing enabled" apart from
    // "never saved", which an empty enabledRuleIDs alone could not.
    store_.save({}, now_);
    // No time is passed, so the date compared below has to come from the file.
    auto saved = store_.load();
    EXPECT_TRUE(saved.hasSavedSelection);
    EXPECT_TRUE(saved.enabledRuleIDs.empty());
    EXPECT_EQ(saved.updatedAt, now_);
    auto written = Json::parseText(test::readFile(store_.url)).value();
    EXPECT_TRUE(written["enabledRuleIDs"].is_array());
    EXPECT_EQ(written["version"], 1);

    store_.save({"b", "a"}, now_);
    EXPECT_EQ(store_.load().enabledRuleIDs, (std::set<std::string>{"a", "b"}));

    store_.clear();
    EXPECT_FALSE(std::filesystem::exists(store_.url));
    store_.clear();  // a missing file is fine
}

TEST_F(QuickCleanPreferenceStoreTest, ForeignOrBrokenFilesReadAsDefaultsAndStay) {
    // Each document fails for one reason, such as another version, a missing date, text in place
    // of a boolean or a cut-off end. The result is the defaults as a whole: the "a" that some of
    // them list is not salvaged.
    const std::string docs[] = {
        R"({"version":2,"hasSavedSelection":true,"enabledRuleIDs":["a"],"updatedAt":1})",
        R"({"version":1,"hasSavedSelection":true,"enabledRuleIDs":["a"]})",
        R"({"version":1,"hasSavedSelection":"yes","enabledRuleIDs":["a"],"updatedAt":1})",
        R"({"version":1,"hasSavedSelection":true,"enabled)",
        "",
    };
    for (const auto& doc : docs) {
        dir_.write("nested/Tessary/quick-clean-preferences.json", doc);
        auto p = store_.load(now_);
        EXPECT_FALSE(p.hasSavedSelection) << doc;
        EXPECT_TRUE(p.enabledRuleIDs.empty());
        // Loading must not repair, rewrite or delete what it cannot read, so the bytes on disk are
        // compared with what was written.
        EXPECT_EQ(test::readFile(store_.url), doc);
    }
    dir_.write("nested/Tessary/quick-clean-preferences.json",
               R"({"version":1,"hasSavedSelection":true,"enabledRuleIDs":["a","a"],"updatedAt":1,"extra":0})");
    // An unknown key does not spoil the document, and the repeated "a" collapses because the ids
    // are held in a set.
    auto p = store_.load(now_);
    EXPECT_TRUE(p.hasSavedSelection);
    EXPECT_EQ(p.enabledRuleIDs, std::set<std::string>{"a"});
}

TEST_F(QuickCleanPreferenceStoreTest, SavingOverADamagedFileKeepsItAside) {
    const std::string damaged = R"({"version":1,"hasSavedSelection":true,"enabled)";
    dir_.write("nested/Tessary/quick-clean-preferences.json", damaged);
    // The save has to move the unreadable text to a sibling file before it writes the new one, or
    // the old content would be lost.
    store_.save({"a"}, now_);
    EXPECT_EQ(store_.load(now_).enabledRuleIDs, std::set<std::string>{"a"});
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(store_.url.parent_path())) {
        if (e.path().filename().string().starts_with("quick-clean-preferences-damaged-")) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), damaged);

    // A sound file is replaced without a copy.
    store_.save({"b"}, now_);
    // The two entries are the preferences file and the copy set aside earlier. A third would mean
    // that the second save had also made a copy. The empty braces stand for the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store_.url.parent_path()), {}), 2);
}

TEST_F(QuickCleanPreferenceStoreTest, DefaultLocation) {
    Environment env;
    env.dataHome = dir_.path();
    EXPECT_EQ(QuickCleanPreferenceStore::defaultStore(env).url, dir_ / "Tessary/quick-clean-preferences.json");
    // Asking for the default store only works out its path; no directory is created.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Tessary"));
}

}  // namespace QuickCleanTest
}  // namespace tessary
