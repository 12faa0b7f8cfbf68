/*
 * Replaces the file manager behind a session's navigation with a lambda that records the paths it
 * gets and returns an outcome the test picks. Three reveals run on one state, so the length of
 * `asked` tells which of them has been handled.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "QtTestSupport.h"
#include "SessionFixture.h"
#include "app/AppSession.h"
#include "core/i18n/Localization.h"

namespace tessary {
namespace NavigationRevealTest {

using test::processEventsUntil;

class NavigationRevealTest : public test::SessionFixture {};

// "Show in file manager" selects through the file manager, and when nothing
// on the desktop can show the item the user is told so.
TEST_F(NavigationRevealTest, ARevealNothingCouldShowIsSaidAndAQuietOneIsNot) {
    auto state = makeState();
    auto& nav = state->navigation();
    const auto file = env.home / "report.txt";
    std::ofstream(file) << "x";
    std::vector<std::vector<std::filesystem::path>> asked;
    auto outcome = FileManager::RevealOutcome::nothing;
    nav.engines.deepRevealProvider = nullptr;
    nav.engines.revealer = [&](const std::vector<std::filesystem::path>& urls) {
        asked.push_back(urls);
        return outcome;
    };

    nav.revealQuietly({file});
    EXPECT_TRUE(processEventsUntil([&] { return asked.size() == 1; }));
    // The count rises inside the lambda, before its outcome has been returned. One more turn of
    // the loop gives an error time to appear before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(nav.finderRevealError().has_value());

    EXPECT_TRUE(nav.revealInFinder({file}));
    ASSERT_TRUE(processEventsUntil([&] { return nav.finderRevealError().has_value(); }));
    EXPECT_EQ(*nav.finderRevealError(), L("finder.noFileManager"));
    EXPECT_EQ(asked.back(), std::vector<std::filesystem::path>{file});

    nav.clearFinderRevealError();
    // The lambda holds `outcome` by reference, so this changes the answer to the next reveal, the
    // third call.
    outcome = FileManager::RevealOutcome::folderOpened;
    EXPECT_TRUE(nav.revealInFinder({file}));
    ASSERT_TRUE(processEventsUntil([&] { return asked.size() == 3; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(nav.finderRevealError().has_value());
}

}  // namespace NavigationRevealTest
}  // namespace tessary
