/*
 * Checks how the app's language is settled, from an ordered list of system identifiers, a stored
 * setting or the locale variables. The manager under test gets a settings store and a callable
 * that supplies the preferred languages, and publishes its result as the process-wide current
 * code. The tests that touch this shared state therefore create a ScopedLocalization first, whose
 * destructor puts tables and code back and clears the system language source.
 */
#include "core/i18n/LocalizationManager.h"

#include <gtest/gtest.h>

#include "LocalizationTestSupport.h"
#include "core/i18n/PreferredLanguages.h"

namespace tessary {
namespace LocalizationManagerTest {

using test::ScopedLocalization;

TEST(LocalizationManager, MatchesSystemIdentifiersToSupportedCodes) {
    // Chinese is decided by script or region: "zh-HK" gives "zh-Hant", while bare "zh" and "zh-SG"
    // give "zh-Hans". A script that fits neither, as in "zh-Latn", gives no match instead of a
    // default. The other languages match without regard to case or region.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"zh-Hans-CN", "zh-Hans"}, {"ZH-CN", "zh-Hans"},    {"zh", "zh-Hans"},         {"zh-SG", "zh-Hans"},
        {"zh-Hant-TW", "zh-Hant"}, {"zh-HK", "zh-Hant"},    {"zh-MO", "zh-Hant"},      {"zh-TW", "zh-Hant"},
        {"pt-BR", "pt"},           {"de-AT", "de"},         {"EN-us", "en"},           {"ru", "ru"},
        {"it", std::nullopt},      {"it-IT", std::nullopt}, {"zh-Latn", std::nullopt}, {"e", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, code] : cases) EXPECT_EQ(LocalizationManager::match(id), code) << id;
}

TEST(LocalizationManager, SystemChoiceTakesTheFirstMatchingPreferredLanguage) {
    ScopedLocalization scope("en");
    auto settings = std::make_shared<MemorySettings>();
    std::vector<std::string> preferred = {"it-IT", "fr-CA", "en-US"};
    // The lambda reads the list by reference, so the later assignment reaches the manager. "it-IT"
    // has no match and is passed over; "fr-CA" then wins before "en-US" is considered.
    LocalizationManager manager(settings, [&] { return preferred; });
    EXPECT_EQ(manager.selection(), "system");
    EXPECT_EQ(manager.languageCode(), "fr");
    EXPECT_EQ(LocalizationManager::currentCode(), "fr");

    preferred = {"it-IT"};
    // The selection is "system" already, yet setting it again must resolve anew. Nothing in the
    // list matches now, which leaves "en".
    manager.setLanguage("system");
    EXPECT_EQ(manager.languageCode(), "en");
}

TEST(LocalizationManager, SetLanguageStoresResolvesAndNotifies) {
    ScopedLocalization scope("en");
    auto settings = std::make_shared<MemorySettings>();
    LocalizationManager manager(settings, [] { return std::vector<std::string>{"ja-JP"}; });
    std::vector<std::string> seen;
    // Observers get the resolved code, not the selection: choosing "system" below is seen as "ja".
    const int token = manager.observe([&](const std::string& code) { seen.push_back(code); });

    manager.setLanguage("de");
    EXPECT_EQ(manager.selection(), "de");
    EXPECT_EQ(settings->string("appLanguage"), "de");
    EXPECT_EQ(manager.languageCode(), "de");
    EXPECT_EQ(LocalizationManager::currentCode(), "de");

    manager.setLanguage("system");
    EXPECT_EQ(manager.selection(), "system");
    EXPECT_EQ(manager.languageCode(), "ja");
    EXPECT_EQ(LocalizationManager::currentCode(), "ja");

    // An unsupported but well-formed code is used as it is (English texts,
    // that code's formatting).
    manager.setLanguage("it");
    EXPECT_EQ(LocalizationManager::currentCode(), "it");

    manager.stopObserving(token);
    manager.setLanguage("ko");
    EXPECT_EQ(seen, (std::vector<std::string>{"de", "ja", "it"}));
}

TEST(LocalizationManager, DamagedStoredChoiceIsTreatedAsSystem) {
    ScopedLocalization scope("en");
    // A stored choice can name a folder, so path parts, a single letter and a trailing line break
    // are refused by languageFolder as well. The manager then resolves from the system list, here
    // "ko-KR" to "ko".
    for (const char* stored : {"../../etc", "de/..", "", "x", "fr\n"}) {
        auto settings = std::make_shared<MemorySettings>();
        settings->setValue("appLanguage", std::string(stored));
        LocalizationManager manager(settings, [] { return std::vector<std::string>{"ko-KR"}; });
        EXPECT_EQ(manager.languageCode(), "ko") << stored;
        EXPECT_FALSE(LocalizationManager::languageFolder(stored).has_value()) << stored;
    }
    EXPECT_TRUE(LocalizationManager::languageFolder("en").has_value());
    // The right shape is not enough: "xx" looks like a code but has no folder.
    EXPECT_FALSE(LocalizationManager::languageFolder("xx").has_value());
}

TEST(LocalizationManager, FirstCodeComesFromTheSystemsPreferredLanguages) {
    ScopedLocalization scope("en");
    LocalizationManager::setSystemLanguages([] { return std::vector<std::string>{"it", "pt-BR"}; });
    EXPECT_EQ(LocalizationManager::matchSystem(), "pt");
    LocalizationManager::setSystemLanguages([] { return std::vector<std::string>{}; });
    EXPECT_EQ(LocalizationManager::matchSystem(), "en");
}

TEST(PreferredLanguages, ReadsTheLocaleVariablesInOrder) {
    using PreferredLanguages::fromEnvironment;
    EXPECT_EQ(fromEnvironment({{"LANG", "zh_CN.UTF-8"}}), (std::vector<std::string>{"zh-CN"}));
    // LANGUAGE is a colon-separated list and comes ahead of LANG. The encoding is dropped and the
    // underscore becomes a hyphen.
    EXPECT_EQ(fromEnvironment({{"LANGUAGE", "fr_CA:de"}, {"LANG", "en_US.UTF-8"}}),
              (std::vector<std::string>{"fr-CA", "de", "en-US"}));
    // LC_ALL wins over LC_MESSAGES, which wins over LANG.
    EXPECT_EQ(fromEnvironment({{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "ko_KR"}}),
              (std::vector<std::string>{"ru-RU"}));
    EXPECT_EQ(fromEnvironment({{"LC_MESSAGES", "ja_JP.eucJP"}, {"LANG", "ko_KR"}}),
              (std::vector<std::string>{"ja-JP"}));
    // "C" names no language, so the list stays empty.
    EXPECT_EQ(fromEnvironment({{"LANG", "C"}}), std::vector<std::string>{});
    // The "@latin" modifier and the empty entries after "::" are dropped. Both variables then give
    // "sr-RS", which is listed once.
    EXPECT_EQ(fromEnvironment({{"LANG", "sr_RS.UTF-8@latin"}, {"LANGUAGE", "sr_RS@latin::"}}),
              (std::vector<std::string>{"sr-RS"}));
}

}  // namespace LocalizationManagerTest
}  // namespace tessary
