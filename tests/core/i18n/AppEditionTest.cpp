/*
 * Checks that the version line, and the brand line that contains it, are worded in the current
 * language, and that a switch of language shows in the next call.
 */
#include "core/i18n/AppEdition.h"

#include <gtest/gtest.h>

#include "LocalizationTestSupport.h"

namespace tessary {
namespace AppEditionTest {

TEST(AppEdition, VersionAndBrandLinesFollowTheLanguage) {
    test::ScopedLocalization scope("ru");
    EXPECT_EQ(AppEdition::versionLine("2.5"), "Версия 2.5");
    EXPECT_EQ(AppEdition::version(), TESSARY_VERSION);
    EXPECT_EQ(AppEdition::brandLine(), "Tessary \u00B7 Версия " + AppEdition::version());
    LocalizationManager::setCurrentCode("zh-Hans");
    EXPECT_EQ(AppEdition::versionLine("2.5"), "版本 2.5");
}

}  // namespace AppEditionTest
}  // namespace tessary
