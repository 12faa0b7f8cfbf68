/*
 * Checks the state behind the settings: media options, the language choice and the
 * full-disk-access probe. Each test builds that state from in-memory settings, a localization
 * manager and a set of fake engines. A call on the state then shows up in the stored text, in
 * signal counters or in the lists the fake engines append to. Settings and lists belong to the
 * fixture, so they start empty for each test.
 */
#include "app/settings/SettingsState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/QtTestSupport.h"
#include "core/i18n/LocalizationManager.h"
#include "core/support/Settings.h"

namespace tessary {
namespace SettingsStateTest {

class SettingsStateTest : public ::testing::Test {
protected:
    // The localization manager gets its own MemorySettings, apart from the settings member, and
    // sees French as the one system language. That is why "system" resolves to "fr" in the
    // language test.
    SettingsStateTest()
        : localization(std::make_shared<MemorySettings>(), [] { return std::vector<std::string>{"fr-FR"}; }) {
        test::coreApplication();
        // Reads the field at call time, so a test can change the grant after the state exists.
        engines.fdaChecker = [this] { return granted; };
        engines.fdaSettingsOpener = [this] { ++opened; };
        engines.relocalizeScanContent = [this](const std::string& from, const std::string& to) {
            relocalized.push_back("scan " + from + ">" + to);
        };
        engines.relocalizePhotoProgress = [this](const std::string& from, const std::string& to) {
            relocalized.push_back("photo " + from + ">" + to);
        };
        engines.track = [this](AnalyticsEvent e, AnalyticsParameters p) {
            events.push_back(std::string(Telemetry::rawValue(e)));
            parameters.push_back(std::move(p));
        };
    }
    // The current language code is static and outlives the fixture. Without this reset a test that
    // ended in French would hand that language to the next one.
    ~SettingsStateTest() override { LocalizationManager::setCurrentCode("en"); }

    MemorySettings settings;
    LocalizationManager localization;
    SettingsState::Engines engines;
    bool granted = false;
    int opened = 0;
    std::vector<std::string> relocalized;
    std::vector<std::string> events;
    std::vector<AnalyticsParameters> parameters;
};

TEST_F(SettingsStateTest, MediaSettingsReadTheirDefaultsAndWriteRawValues) {
    SettingsState state(settings, localization, engines);
    EXPECT_EQ(state.photoSimilarity(), PhotoSensitivity::standard);
    EXPECT_EQ(state.photoBlur(), PhotoSensitivity::standard);
    EXPECT_EQ(state.videoQuality(), VideoQuality::hd720);
    EXPECT_TRUE(state.skipFavorites());
    EXPECT_TRUE(state.skipDepthEffect());
    EXPECT_FALSE(state.deleteVideoOriginals());
    // Reading a default must not store it.
    EXPECT_FALSE(settings.value("photo.sim").has_value());

    // Texts this build does not know read as the default until replaced.
    settings.setValue("photo.sim", std::string("fuzzy"));
    settings.setValue("video.compressQuality", std::string("4k"));
    EXPECT_EQ(state.photoSimilarity(), PhotoSensitivity::standard);
    EXPECT_EQ(state.videoQuality(), VideoQuality::hd720);

    int changed = 0;
    QObject::connect(&state, &SettingsState::mediaSettingsChanged, [&changed] { ++changed; });
    state.setPhotoSimilarity(PhotoSensitivity::strict);
    state.setPhotoBlur(PhotoSensitivity::loose);
    // hd720 is already what the getter returns, but the stored text is still "4k". The write
    // replaces it and counts as one of the six changes expected below.
    state.setVideoQuality(VideoQuality::hd720);
    state.setSkipFavorites(false);
    state.setSkipDepthEffect(false);
    state.setDeleteVideoOriginals(true);
    EXPECT_EQ(settings.string("photo.sim"), "strict");
    EXPECT_EQ(settings.string("photo.blur"), "loose");
    EXPECT_EQ(settings.string("video.compressQuality"), "hd720");
    EXPECT_EQ(settings.boolean("photo.skipFavorites"), false);
    EXPECT_EQ(settings.boolean("photo.skipDepthEffect"), false);
    EXPECT_EQ(settings.boolean("folder.video.deleteValidatedOriginal"), true);
    EXPECT_EQ(changed, 6);
    EXPECT_TRUE(events.empty());
}

TEST_F(SettingsStateTest, ALanguageChoiceRunsEveryStepEvenForTheSameChoice) {
    SettingsState state(settings, localization, engines);
    EXPECT_EQ(state.languageSelection(), "system");
    EXPECT_EQ(state.languageCode(), "fr");

    state.setLanguage("de");
    state.setLanguage("de");
    state.setLanguage("system");
    // These steps receive resolved codes: "system" appears as "fr" at both ends. Choosing German
    // twice still runs both steps, as de>de, with scan before photo each time.
    EXPECT_EQ(relocalized, (std::vector<std::string>{"scan fr>de", "photo fr>de", "scan de>de", "photo de>de",
                                                     "scan de>fr", "photo de>fr"}));
    ASSERT_EQ(events, (std::vector<std::string>(3, "language_changed")));
    // The event carries the choices and not the resolved codes, so the first pair starts at
    // "system" where the relocalizing steps saw "fr".
    const std::pair<const char*, const char*> expected[] = {{"system", "de"}, {"de", "de"}, {"de", "system"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parameters[i].at("from_language"), AnalyticsValue(std::string(expected[i].first))) << i;
        EXPECT_EQ(parameters[i].at("to_language"), AnalyticsValue(std::string(expected[i].second))) << i;
    }
    EXPECT_EQ(state.languageSelection(), "system");
    EXPECT_EQ(state.languageCode(), "fr");
}

TEST_F(SettingsStateTest, TheProbeChangesOnlyOnRefreshAndOpeningSettingsSendsTheSource) {
    SettingsState state(settings, localization, engines);
    EXPECT_FALSE(state.fdaGranted());
    state.openFDASettings();
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(events, (std::vector<std::string>{"fda_settings_opened"}));
    EXPECT_EQ(parameters[0].at("source"), AnalyticsValue(std::string("settings")));

    granted = true;
    EXPECT_FALSE(state.fdaGranted());  // until the next probe
    int changed = 0;
    QObject::connect(&state, &SettingsState::fdaGrantedChanged, [&changed] { ++changed; });
    state.refreshFdaGranted();
    // The second probe gives the same answer as the first, so the signal count stays at one.
    state.refreshFdaGranted();
    EXPECT_TRUE(state.fdaGranted());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(events.size(), 1u);  // a refresh sends nothing
}

}  // namespace SettingsStateTest
}  // namespace tessary
