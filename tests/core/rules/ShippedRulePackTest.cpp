/*
 * Checks the real CleanRules.json and the string tables next to it, then how the loader behaves
 * when a file is missing or malformed. The fixture loads the rule pack once for the suite, and its
 * tests only read that shared copy: one runs the consistency checks, others look for groups, paths
 * and chat app patterns, and the last collects text keys from rules and code and looks each up per
 * language. The loader tests need no fixture and go through the same load calls with bad input.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/rules/FDATargets.h"
#include "core/rules/RuleLoader.h"
#include "core/rules/RulePackCheck.h"
#include "nlohmann/json.hpp"
#include "support/TempDir.h"

namespace tessary {
namespace ShippedRulePackTest {

// The build defines the macro, so these tests read the resource folder it names and do not depend
// on the working directory.
const std::filesystem::path kResources = TESSARY_SOURCE_RESOURCES;
const char* const kLanguages[] = {"en", "zh-Hans", "zh-Hant", "ja", "ko", "es", "fr", "de", "pt", "ru"};

// Every key of every string table of one language.
std::set<std::string> keysOf(const std::string& lang) {
    std::set<std::string> keys;
    // The tables of a language are merged into one set, so a key counts as present whichever JSON
    // file of that folder holds it.
    for (const auto& file : std::filesystem::directory_iterator(kResources / "l10n" / lang)) {
        if (file.path().extension() != ".json") continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions turned off, malformed JSON gives a discarded value. That value is not an
        // object, so the next check skips the file and its keys show up as missing.
        auto doc = nlohmann::json::parse(text.str(), nullptr, false);
        if (!doc.is_object()) continue;
        for (const auto& [key, value] : doc.items()) {
            // An empty translation is left out on purpose: a key with no text then fails the test
            // just like an absent key.
            if (value.is_string() && !value.get<std::string>().empty()) keys.insert(key);
        }
    }
    return keys;
}

class ShippedRulePackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto loaded = RuleLoader::load(kResources / "CleanRules.json");
        ASSERT_TRUE(loaded.has_value()) << loaded.error().describe();
        // The suite owns this heap copy until TearDownTestSuite deletes it. If the load fails, the
        // assertion above returns first and pack_ stays null.
        pack_ = new RulePack(std::move(*loaded));
    }
    static void TearDownTestSuite() { delete pack_; }
    static RulePack* pack_;
};
RulePack* ShippedRulePackTest::pack_ = nullptr;

TEST_F(ShippedRulePackTest, LoadsStrictlyAndPassesTheChecks) {
    // Faults and slow patterns are reported one by one with ADD_FAILURE, which does not stop the
    // test, so a single run lists them all.
    auto faults = RulePackCheck::faults(*pack_);
    for (const auto& f : faults) ADD_FAILURE() << f;
    for (const auto& w : RulePackCheck::slowPatterns(*pack_)) ADD_FAILURE() << w;
    // The process-wide pack comes from the same resource in tests.
    EXPECT_EQ(RuleLoader::shared(), *pack_);
    EXPECT_FALSE(RuleLoader::sharedLoadFailure().has_value());
}

TEST_F(ShippedRulePackTest, HoldsWhatTheScanEngineReads) {
    for (GroupKind kind : {GroupKind::systemCache, GroupKind::devCache, GroupKind::browserCache, GroupKind::modelCache,
                           GroupKind::appData, GroupKind::largeDownloads, GroupKind::deviceBackups, GroupKind::trash,
                           GroupKind::unknownLarge}) {
        const RuleGroup* group = pack_->group(kind);
        // Fatal, because the next line dereferences the group. The kind is printed by name to tell
        // which turn of the loop failed.
        ASSERT_NE(group, nullptr) << Json::enumText(kind);
        EXPECT_FALSE(group->entries.empty()) << Json::enumText(kind);
    }
    std::set<std::string> systemIDs;
    // Relies on the loop above, which has already asserted that the systemCache group exists.
    for (const auto& e : pack_->group(GroupKind::systemCache)->entries) systemIDs.insert(e.id);
    for (const char* id : {"user-caches", "dot-cache", "user-logs"}) EXPECT_TRUE(systemIDs.contains(id)) << id;

    std::set<std::string> paths;
    // Paths from all groups go into one set, so the list below requires that a path is covered
    // somewhere, not in which group. They are compared as written in the rules, with "~" and
    // "$XDG_DATA_HOME" unexpanded.
    for (const auto& g : pack_->groups)
        for (const auto& e : g.entries) paths.insert(e.path);
    for (const char* linux : {"~/.cache",
                              "$XDG_DATA_HOME/Trash",
                              "~/.cache/mozilla/firefox",
                              "~/.cache/google-chrome",
                              "~/.cache/pip",
                              "~/.npm/_cacache",
                              "~/.cargo/registry/cache",
                              "~/.gradle/caches",
                              "~/.m2/repository",
                              "~/go/pkg/mod",
                              "~/Downloads",
                              "~/.cache/huggingface",
                              "~/.cache/thumbnails",
                              "~/.cache/ccache",
                              "~/.config/google-chrome",
                              "/var/cache/apt/archives",
                              "/var/log",
                              "/var/log/journal",
                              "/var/lib/systemd/coredump",
                              "~/.var/app",
                              "~/.config/Code/logs",
                              "~/.config/VSCodium/CachedExtensionVSIXs",
                              "~/.xsession-errors.old"}) {
        EXPECT_TRUE(paths.contains(linux)) << linux;
    }
    // A lower bound, so adding chat apps to the pack does not break the test.
    EXPECT_GE(pack_->chatApps().size(), 5u);
}

TEST_F(ShippedRulePackTest, ChatAppsProtectTheirDatabases) {
    for (const auto& app : pack_->chatApps()) {
        EXPECT_FALSE(app.neverTouch.empty()) << app.app;
        // A protecting pattern must not be anchored at the home folder. The database pattern below
        // is looked up as literal text, so an equivalent glob spelled differently would fail.
        for (const auto& glob : app.neverTouch) EXPECT_FALSE(glob.starts_with("~")) << app.app << ": " << glob;
        EXPECT_NE(std::find(app.neverTouch.begin(), app.neverTouch.end(), "**/*.db"), app.neverTouch.end()) << app.app;
    }
}

TEST_F(ShippedRulePackTest, EveryTextKeyHasTextInEveryLanguage) {
    std::set<std::string> keys;
    for (const auto& g : pack_->groups) {
        for (const auto& e : g.entries) {
            // Both keys are optional, and only those a rule sets need a translation.
            if (e.nameKey) keys.insert(*e.nameKey);
            if (e.detailKey) keys.insert(*e.detailKey);
        }
    }
    // Chat app titles have no key in the rules. The key is built from the app's identifier, so a
    // new chat app needs a matching "item.app." text in each language.
    for (const auto& app : pack_->chatApps()) keys.insert("item.app." + app.app);
    for (const char* k : {"scan.step.imApp", "item.name.imMediaFmt", "item.detail.imMediaOldFmt.other",
                          "item.detail.chatUnaffected", "item.detail.imFilesRecv", "rules.packUnavailable"}) {
        keys.insert(k);
    }
    for (const auto& t : FDATargets::scannerOwned()) {
        // Keys with the "uninstall." prefix are left out of this check.
        if (!t.nameKey.starts_with("uninstall.")) keys.insert(t.nameKey);
    }
    for (auto role : Json::enumCases<UninstallDataRole>()) keys.insert(titleKey(role));
    for (const char* lang : kLanguages) {
        // The tables are read once per language, and each missing key is reported together with
        // the language that lacks it.
        const auto have = keysOf(lang);
        for (const auto& k : keys) EXPECT_TRUE(have.contains(k)) << lang << " lacks " << k;
    }
}

TEST(RuleLoaderTest, MissingOrBrokenFilesAreErrors) {
    EXPECT_FALSE(RuleLoader::load("/nonexistent/CleanRules.json").has_value());
    // The path exists but is a folder, which must come back as an error just like the missing file
    // above.
    auto broken = RuleLoader::load(kResources / "l10n");
    EXPECT_FALSE(broken.has_value());
    EXPECT_TRUE(RuleLoader::emptyPack().groups.empty());
    EXPECT_TRUE(RuleLoader::emptyPack().chatApps().empty());
}

TEST(RuleLoaderTest, AFailedLoadIsReportedAndLeavesAnEmptyPack) {
    test::TempDir dir;
    // Valid JSON whose only group lacks "entries". The error text must name that field, as checked
    // below.
    auto file = dir.write("CleanRules.json",
                          R"({"version":"1","minAppVersion":"1","excludes":[],"groups":[{"kind":"trash"}]})");
    std::vector<Error> reports;
    std::optional<Error> failure;
    // The failure is handed out twice, through the callback and through the optional out
    // parameter, and the caller still gets a usable empty pack.
    RulePack pack = RuleLoader::loadOrEmpty(
        file, [&](const Error& e) { reports.push_back(e); }, &failure);
    EXPECT_EQ(pack, RuleLoader::emptyPack());
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->message.find("entries"), std::string::npos) << failure->message;

    reports.clear();
    // The out parameter can be omitted. The report list was cleared before, so a stale entry
    // cannot hide or fake a report here.
    auto good = RuleLoader::loadOrEmpty(kResources / "CleanRules.json", [&](const Error& e) { reports.push_back(e); });
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(good.groups.empty());
}

}  // namespace ShippedRulePackTest
}  // namespace tessary
